// Processor extensions that the codecs' widest decode loops use, looked up
// once.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
inline bool codecCpuHasBmi2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    }();
    return has;
}
#endif
