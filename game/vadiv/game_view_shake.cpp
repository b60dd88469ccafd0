// The game view's shakes and impact kick: the two shakers' offsets and the
// impact, turned by the camera's orientation and added to its position,
// with the impact's pitch dip and blur.
#include "game/vadiv/game_view.h"

#include <cmath>

#include "engine/math/math_consts.h"
#include "engine/render/post_process.h"

namespace {

// The impact dips the pitch by up to 5 degrees.
const float kImpactPitch = 0.0872665f;

}  // namespace

float sGVarImpactBlurAmount = 5.0f;

void CGameView::CShaker::process(float dt)
{
    if (isIdle())
        return;
    timeLeft -= dt;
    if (timeLeft <= 0.0f) {
        clear();
        return;
    }
    const float elapsed = duration - timeLeft;
    float amplitude = strength;
    if (rampUpTime != 0.0f && elapsed < rampUpTime)
        amplitude *= elapsed / rampUpTime;
    else if (rampDownTime != 0.0f && timeLeft < rampDownTime)
        amplitude *= timeLeft / rampDownTime;
    offset.x = amplitude * fsin(kTwoPi * timeLeft * 30.0f * speed);
    offset.y = amplitude * fcos(kTwoPi * timeLeft * 37.0f * speed);
    offset.z = 0.0f;
}

void CGameView::shakeCamera(float strength, float duration, float rampUp, float rampDown)
{
    gameShaker.start(strength, duration, rampUp, rampDown);
}

void CGameView::shakeDueToScript(float strength, float duration, float rampUpTime, float rampDownTime, float speed)
{
    // The waves need a speed that is a number (an effect file may give none).
    if (!std::isfinite(speed))
        speed = 1.0f;
    if (rampUpTime + rampDownTime > duration) {
        rampUpTime = rampDownTime = 0.0f;
        speed = 1.0f;
    }
    scriptShaker.start(strength, duration, rampUpTime, rampDownTime);
    scriptShaker.speed = speed;
}

void CGameView::impactCamera(const CVector& dirMag, float hitDuration, float recoveryDuration)
{
    impactVector = dirMag;
    impactHit = hitDuration;
    impactRecovery = recoveryDuration;
    impactTimeLeft = hitDuration + recoveryDuration;
}

void CGameView::processCameraShake(float dt)
{
    scriptShaker.process(dt);
    gameShaker.process(dt);
    CMatrix turn;
    turn.genMatrix(orientation);
    shakeApplied = turn.xformB2I(scriptShaker.offset + gameShaker.offset) * kShakeValue;
    impactPitchApplied = 0.0f;

    if (impactTimeLeft > 0.0f) {
        impactTimeLeft -= dt;
        if (impactTimeLeft < 0.0f)
            impactTimeLeft = 0.0f;
        const float total = impactHit + impactRecovery;
        const float elapsed = total - impactTimeLeft;
        // A hit of no time kicks fully at once.
        const float factor = elapsed < impactHit ? elapsed / impactHit : 1.0f - elapsed / total;
        shakeApplied += turn.xformB2I(impactVector * factor);
        impactPitchApplied = factor * kImpactPitch;
        orientation.pitch -= impactPitchApplied;
        if (gPostProcessFx)
            gPostProcessFx->setBlurAmount(factor * sGVarImpactBlurAmount);
    } else if (gPostProcessFx) {
        gPostProcessFx->setBlurAmount(0.0f);
    }
    position += shakeApplied;
}

void CGameView::forgetShake()
{
    shakeApplied = CVector(0, 0, 0);
    impactPitchApplied = 0.0f;
}
