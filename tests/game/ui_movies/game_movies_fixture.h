// Movie tests of the game's behaviours: a kit fixture with the game's
// movie behaviours registered for each test, as the game's start-up does.
#pragma once

#include "game/ui/movies/movie_behaviours.h"
#include "tests/sdk/flash/movie_files_fixture.h"

template <class Base>
class CWithGameMovies : public Base {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(registerGameMovieBehaviours());
        Base::SetUp();
    }
    void TearDown() override
    {
        Base::TearDown();
        unregisterGameMovieBehaviours();
    }
};

using GameMovieFilesTest = CWithGameMovies<MovieFilesTest>;
