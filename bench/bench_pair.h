// Pairs an engine measurement with its baseline in the same run.
//
// A paired benchmark times the engine's version and the baseline's version
// of the same work inside each iteration, alternating, so both see the same
// machine load. It reports, per item, "engine_ns" and "base_ns" and their
// ratio "speed_x" (baseline time over engine time: above 1 the engine is
// faster). The benchmark's own time is the engine's (manual time). Times
// are the thread's CPU time, so a busy machine that takes the processor
// away in the middle of one side does not count against it.
#pragma once

#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

struct SPairClock {
    double engineNs = 0;
    double baseNs = 0;

    static double nowNs() {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
    }
    // What two readings of the clock add to the time between them, which
    // is not the work's: the thread CPU-time clock is a system call, over a
    // microsecond on some virtual machines, against work that may take a
    // few. The least of many back-to-back pairs.
    static double overheadNs() {
        static const double overhead = [] {
            double least = 1e18;
            for (int i = 0; i < 200; ++i) {
                const double t0 = nowNs();
                const double d = nowNs() - t0;
                if (d < least) least = d;
            }
            return least;
        }();
        return overhead;
    }
    template <class F>
    static double timeNs(F&& work) {
        const double overhead = overheadNs();
        double t0 = nowNs();
        work();
        const double d = nowNs() - t0 - overhead;
        return d > 0 ? d : 0;
    }
    // Times one round of each and sets the iteration's (engine) time.
    template <class E, class B>
    void round(benchmark::State& state, E&& engine, B&& base) {
        double e = timeNs(engine);
        double b = timeNs(base);
        engineNs += e;
        baseNs += b;
        state.SetIterationTime(e * 1e-9);
    }
    // Adds a pair measured elsewhere (for work timed in pieces).
    void add(double e, double b) {
        engineNs += e;
        baseNs += b;
    }
    // Writes the counters; `prefix` tells several pairs of one benchmark apart.
    void report(benchmark::State& state, double items, const std::string& prefix = std::string()) const {
        if (items <= 0 || engineNs <= 0) return;
        state.counters[prefix + "engine_ns"] = engineNs / items;
        state.counters[prefix + "base_ns"] = baseNs / items;
        state.counters[prefix + "speed_x"] = baseNs / engineNs;
    }
};
