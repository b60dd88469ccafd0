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

inline testing::AssertionResult matchesGoldenIn(const std::string& goldenFolder, const std::string& folder,
                                                const char* name, const SRastImage& image)
{
    return matchesGoldenWithin(goldenFolder, folder, name, image, kGoldenTolerance, 0);
}

inline testing::AssertionResult matchesGolden(const char* name, const SRastImage& image)
{
    return matchesGoldenIn(VADIV_GOLDEN_DIR, VADIV_PICTURE_DIR, name, image);
}
