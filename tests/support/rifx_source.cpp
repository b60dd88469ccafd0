// WAV input and marker text of RIFX media (see rifx_source.h).
#include "tests/support/rifx_source.h"

#include "tests/support/source_text.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The cap is 16,777,216 frames, checked before the sample array is sized, so two channels need at
// most 64 MiB of 16-bit samples.
const sf_count_t kMaxFrames = 0x1000000;

bool parseNumber(const HostString& word, uint32_t& out)
{
    // strtoull accepts a sign and negates after a minus, which could wrap a long negative number
    // back into range, so signed words are refused first.
    if (word.empty() || word[0] == '-' || word[0] == '+')
        return false;
    // strtoull sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = strtoull(word.c_str(), &end, 0);
    if (*end || errno || v > 0xFFFFFFFFull)
        return false;
    out = uint32_t(v);
    return true;
}

HostString lineError(size_t line, const HostString& message)
{
    return hostNumber(line + 1) + ": " + message;
}

}  // namespace

bool rifxReadWav(const HostString& path, SRifxMedia& media, HostString& error)
{
    SF_INFO info;
    // libsndfile wants the format field zero when a file is opened for reading.
    memset(&info, 0, sizeof info);
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return error = "cannot read '" + path + "' as a WAV file", false;
    if (info.channels <= 0 || info.channels > 2 || info.frames <= 0 || info.frames > kMaxFrames ||
        info.samplerate <= 0) {
        sf_close(file);
        return error = "'" + path + "' must hold 1 or 2 channels and up to 16M frames", false;
    }
    media.samples.assign(size_t(info.frames) * size_t(info.channels), 0);
    // The count is in frames, not samples: one stereo frame fills two elements of the array sized
    // above.
    const sf_count_t read = sf_readf_short(file, media.samples.data(), info.frames);
    sf_close(file);
    if (read != info.frames)
        return error = "'" + path + "' is shorter than its header says", false;
    media.sampleRate = uint32_t(info.samplerate);
    media.channels = uint16_t(info.channels);
    return true;
}

// Lines act in order and add to the media at once, so items before a bad line stay in it after a
// failure.
bool rifxParseMarkers(const HostVector<HostString>& lines, SRifxMedia& media, HostString& error)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        const HostVector<HostString> words = sourceWords(lines[i]);
        if (words.empty())
            continue;
        const HostString& kind = words[0];
        if (kind == "cue") {
            SRifxCue cue;
            if (words.size() != 3 || !parseNumber(words[1], cue.id) || !parseNumber(words[2], cue.position))
                return error = lineError(i, "cue takes ID POSITION"), false;
            media.cues.push_back(cue);
        } else if (kind == "label") {
            SRifxLabel label;
            if (words.size() < 3 || !parseNumber(words[1], label.cueID))
                return error = lineError(i, "label takes ID TEXT"), false;
            // The text is the rest of the line after the ID, as written.
            const HostString& line = lines[i];
            // A parsed ID starts with a digit and "label" has none, so the first match is the ID
            // itself. For "label 2 Verse two" the search ends at 7, the text starts at 8, and its
            // last character is at 16, giving 9 characters.
            size_t at = line.find(words[1]) + words[1].size();
            at = line.find_first_not_of(" \t", at);
            // The trailing set includes the carriage return, so a line with a CRLF ending does not
            // carry it into the label.
            size_t end = line.find_last_not_of(" \t\r");
            label.text = line.substr(at, end + 1 - at);
            // One label for each cue that exists: what the media keeps.
            bool known = false;
            for (const SRifxCue& cue : media.cues)
                known = known || cue.id == label.cueID;
            for (const SRifxLabel& other : media.labels)
                if (other.cueID == label.cueID)
                    return error = lineError(i, "a second label for one cue"), false;
            if (!known)
                return error = lineError(i, "the label names no cue before it"), false;
            media.labels.push_back(label);
        } else if (kind == "loop") {
            // The numbers go straight into the media, so a later loop line replaces an earlier
            // one.
            if (words.size() != 3 || !parseNumber(words[1], media.loopStart) || !parseNumber(words[2], media.loopEnd))
                return error = lineError(i, "loop takes START END"), false;
            // The end is inclusive, so the shortest loop accepted has two frames, such as 10 to
            // 11.
            if (media.loopEnd <= media.loopStart)
                return error = lineError(i, "the loop must end after it starts"), false;
            media.loop = true;
        } else {
            return error = lineError(i, "unknown item '" + kind + "'"), false;
        }
    }
    return true;
}

// Cues are printed before labels because rifxParseMarkers refuses a label whose cue it has not yet
// seen.
HostString rifxMarkerText(const HostVector<SRifxCue>& cues, const HostVector<SRifxLabel>& labels, bool loop,
                          uint32_t loopStart, uint32_t loopEnd)
{
    HostString out;
    for (const SRifxCue& cue : cues)
        out += "cue " + hostNumber(cue.id) + " " + hostNumber(cue.position) + "\n";
    for (const SRifxLabel& label : labels)
        out += "label " + hostNumber(label.cueID) + " " + label.text + "\n";
    if (loop)
        out += "loop " + hostNumber(loopStart) + " " + hostNumber(loopEnd) + "\n";
    return out;
}
