// Golden pictures: a picture test compares what it drew with a PNG kept in
// the tree (tests/goldens/NAME.png), within 2 per colour channel (alpha is
// not shown and not compared). Every picture test writes what it drew into
// the build tree (build/pictures/NAME.png); a failing one also writes
// NAME_diff.png there, red where the pictures differ.
//
// Remaking the goldens: run the picture tests with VADIV_REMAKE_GOLDENS=1 in
// the environment; each golden is then written from what was drawn (see
// README).
//
// The folders come from the test targets' compile definitions.
#pragma once

#include "sdk/gx/rast/rast_image.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

const uint32_t kGoldenTolerance = 2;

// The comparison with the golden in goldenFolder, what was drawn written to
// pictureFolder (made when missing): a match has at most maxDifferent pixels
// with a channel beyond tolerance.
inline testing::AssertionResult matchesGoldenWithin(const std::string& goldenFolder, const std::string& folder,
                                                    const char* name, const SRastImage& image, uint32_t tolerance,
                                                    uint32_t maxDifferent)
{
    const std::string golden = goldenFolder + "/" + name + ".png";
    ::mkdir(folder.c_str(), 0777);
    const std::string drawn = folder + "/" + name + ".png";
    HostString error;
    if (!rastWritePng(drawn.c_str(), image, false, error))
        return testing::AssertionFailure() << drawn << ": " << error;
    const char* remake = std::getenv("VADIV_REMAKE_GOLDENS");
    if (remake && *remake && *remake != '0') {
        if (!rastWritePng(golden.c_str(), image, false, error))
            return testing::AssertionFailure() << golden << ": " << error;
        return testing::AssertionSuccess();
    }
    SRastImage expected;
    if (!rastReadPng(golden.c_str(), expected, error))
        return testing::AssertionFailure() << golden << ": " << error << " (VADIV_REMAKE_GOLDENS=1 makes it)";
    const SRastCompare result = rastCompareImages(expected, image, tolerance, false);
    if (result.sameSize && result.differentPixels <= maxDifferent)
        return testing::AssertionSuccess();
    const std::string diff = folder + "/" + name + "_diff.png";
    rastWritePng(diff.c_str(), rastDifferenceImage(expected, image, tolerance, false), false, error);
    return testing::AssertionFailure() << name << ": " << result.differentPixels << " pixels differ beyond "
                                       << tolerance << " per channel, more than " << maxDifferent
                                       << " (largest difference " << result.largestDifference << "); see " << drawn
                                       << " and " << diff;
}

// The largest difference of two 0xRRGGBBAA pixels over the colour channels.
inline uint32_t pictureChannelDistance(uint32_t a, uint32_t b)
{
    uint32_t most = 0;
    for (int shift = 8; shift < 32; shift += 8) {
        const int d = int(a >> shift & 0xFF) - int(b >> shift & 0xFF);
        const uint32_t m = uint32_t(d < 0 ? -d : d);
        most = m > most ? m : most;
    }
    return most;
}

// Pixels that differ beyond tolerance from the picture's commonest colour
// (found on a coarse grid): a flat picture has next to none.
inline uint32_t pixelsOffTheCommonest(const SRastImage& image, uint32_t tolerance)
{
    HostVector<uint32_t> colours, counts;
    for (int y = 0; y < image.height; y += 8)
        for (int x = 0; x < image.width; x += 8) {
            const uint32_t c = image.rgba[size_t(y) * size_t(image.width) + size_t(x)] | 0xFF;
            size_t i = 0;
            while (i < colours.size() && colours[i] != c)
                ++i;
            if (i == colours.size()) {
                colours.push_back(c);
                counts.push_back(0);
            }
            ++counts[i];
        }
    if (colours.empty())
        return 0;
    size_t best = 0;
    for (size_t i = 1; i < counts.size(); ++i)
        if (counts[i] > counts[best])
            best = i;
    uint32_t off = 0;
    for (uint32_t c : image.rgba)
        off += pictureChannelDistance(c, colours[best]) > tolerance;
    return off;
}

inline testing::AssertionResult matchesGoldenIn(const std::string& goldenFolder, const std::string& folder,
                                                const char* name, const SRastImage& image)
{
    return matchesGoldenWithin(goldenFolder, folder, name, image, kGoldenTolerance, 0);
}

inline testing::AssertionResult matchesGolden(const char* name, const SRastImage& image)
{
    return matchesGoldenIn(VADIV_GOLDEN_DIR, VADIV_PICTURE_DIR, name, image);
}
