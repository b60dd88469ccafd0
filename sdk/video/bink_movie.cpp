// Reading the video container and decoding its frames.
#include "sdk/video/bink_movie.h"
#include "sdk/video/control.h"

#include <cstring>
#include <new>

namespace {

// Turns the bytes of a movie file into a BinkMovie and later unpacks single frames from it.
// VideoControlParseMovie checks the header and tables once and copies the file into the movie, so
// VideoControlDecodeFrame can go straight to a frame by its index. Whether a frame's data fills
// its planes is found out only while decodePlane unpacks it. The caller owns the parsed movie and
// ends it with VideoControlFreeMovie.
const u32 kHeaderSize = 28;

u32 readU32(const u8* p)
{
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}

u16 readU16(const u8* p)
{
    return u16((p[0] << 8) | p[1]);
}

// Fills one plane from src[*pos, end); FALSE when the data ends early or a
// run passes the end of the plane.
bool decodePlane(const u8* src, u32 end, u32* pos, u8 encoding, u8* out, u32 size)
{
    if (encoding == 0) {
        // pos never passes end, because each step checks before it advances; that keeps this
        // unsigned subtraction from wrapping.
        if (end - *pos < size)
            return false;
        memcpy(out, src + *pos, size);
        *pos += size;
        return true;
    }
    u32 filled = 0;
    while (filled < size) {
        if (end - *pos < 2)
            return false;
        u32 count = src[*pos];
        u8 value = src[*pos + 1];
        *pos += 2;
        // For a plane of 10 bytes, runs of 6 and 4 fill it, while 6 and 5 fail because only 4 are
        // left. Bytes written before a failure stay in the plane.
        if (count == 0 || count > size - filled)
            return false;
        memset(out + filled, value, count);
        filled += count;
    }
    return true;
}

// The sound table of a version 2 file at byte at: the rate, then each
// track's samples, which must lie inside the file.
bool parseSound(const u8* bytes, u32 size, u32 at, BinkMovie* movie, const char** err)
{
    const u32 tracks = movie->trackCount;
    // Four bytes of rate and eight per track, so two tracks need 20 bytes; 64-bit sums cannot
    // wrap.
    if (u64(at) + 4 + u64(tracks) * 8 > size) {
        *err = "sound table past the end of the file";
        return false;
    }
    movie->sampleRate = readU32(bytes + at);
    if (movie->sampleRate < BINK_MIN_SAMPLE_RATE || movie->sampleRate > BINK_MAX_SAMPLE_RATE) {
        *err = "bad sound sample rate";
        return false;
    }
    for (u32 t = 0; t < tracks; ++t) {
        const u32 offset = readU32(bytes + at + 4 + t * 8);
        const u32 count = readU32(bytes + at + 8 + t * 8);
        // offset is tested first so that size - offset cannot wrap. A sample takes two bytes: in a
        // file of 1000 bytes, offset 900 leaves room for 50.
        if (offset > size || u64(count) * 2 > size - offset) {
            *err = "sound track past the end of the file";
            return false;
        }
        movie->soundOffset[t] = offset;
        movie->soundCount[t] = count;
    }
    return true;
}

}  // namespace

extern "C" BinkMovie* VideoControlParseMovie(const u8* bytes, u32 size, const char** error)
{
    const char* dummy = nullptr;
    // Lets the failure paths store a message without testing for null. The messages are literals,
    // so nobody frees them.
    const char** err = error ? error : &dummy;
    if (!bytes || size < kHeaderSize) {
        *err = "file too short";
        return nullptr;
    }
    if (memcmp(bytes, "VKV1", 4) != 0) {
        *err = "not a video file";
        return nullptr;
    }
    const u32 version = readU16(bytes + 4);
    if (version != 1 && version != 2) {
        *err = "unsupported video version";
        return nullptr;
    }
    u32 tracks = readU16(bytes + 6);
    u32 width = readU32(bytes + 8);
    u32 height = readU32(bytes + 12);
    u32 rate = readU32(bytes + 16);
    u32 div = readU32(bytes + 20);
    u32 frames = readU32(bytes + 24);
    // The rate test avoids a division: 30000 / 1001 passes, 2000 / 1 does not. The size limits
    // also keep width x height at or below 2^24, within the decoder's 32-bit sums.
    if (tracks > BINK_MAX_TRACKS || width == 0 || height == 0 || width > BINK_MAX_SIZE ||
        height > BINK_MAX_SIZE || rate == 0 || div == 0 || frames == 0 || frames > BINK_MAX_FRAMES ||
        u64(rate) > u64(div) * BINK_MAX_FRAME_RATE) {
        *err = "bad video header";
        return nullptr;
    }
    // Checked before the tables are allocated, so a short file cannot ask for a large one.
    if (u64(frames) * 8 > u64(size - kHeaderSize)) {
        *err = "frame table past the end of the file";
        return nullptr;
    }
    BinkMovie* movie = new (std::nothrow) BinkMovie();
    if (!movie) {
        *err = "out of memory";
        return nullptr;
    }
    movie->width = width;
    movie->height = height;
    movie->frameRate = rate;
    movie->frameRateDiv = div;
    movie->frameCount = frames;
    movie->trackCount = tracks;
    movie->frameOffset.resize(frames);
    movie->frameSize.resize(frames);
    for (u32 i = 0; i < frames; ++i) {
        u32 offset = readU32(bytes + kHeaderSize + i * 8);
        u32 length = readU32(bytes + kHeaderSize + i * 8 + 4);
        // A frame of length zero is refused because the decoder reads an encoding byte from the
        // start of each one.
        if (offset > size || length > size - offset || length == 0) {
            *err = "frame past the end of the file";
            delete movie;
            return nullptr;
        }
        movie->frameOffset[i] = offset;
        movie->frameSize[i] = length;
    }
    movie->sampleRate = 0;
    // These zero counts stay for a version 1 file, making its tracks silent.
    movie->soundOffset.assign(tracks, 0);
    movie->soundCount.assign(tracks, 0);
    if (version == 2 && !parseSound(bytes, size, kHeaderSize + frames * 8, movie, err)) {
        delete movie;
        return nullptr;
    }
    // Offsets count from the start of the file, so they index this copy directly, and the caller
    // may drop its own bytes.
    movie->bytes.assign(bytes, bytes + size);
    return movie;
}

extern "C" void VideoControlFreeMovie(BinkMovie* movie)
{
    delete movie;
}

extern "C" BOOL VideoControlDecodeFrame(const BinkMovie* movie, u32 index, u8* y, u8* cr, u8* cb)
{
    if (!movie || index >= movie->frameCount || !y || !cr || !cb)
        return FALSE;
    const u8* src = movie->bytes.data();
    u32 pos = movie->frameOffset[index];
    u32 end = pos + movie->frameSize[index];
    u8 encoding = src[pos++];
    if (encoding > 1)
        return FALSE;
    u32 ySize = movie->width * movie->height;
    u32 cSize = binkChromaSize(movie->width) * binkChromaSize(movie->height);
    // The planes lie one after another and share pos, so this order is fixed. After a failure,
    // earlier planes may already hold the new picture.
    return decodePlane(src, end, &pos, encoding, y, ySize) && decodePlane(src, end, &pos, encoding, cr, cSize) &&
                   decodePlane(src, end, &pos, encoding, cb, cSize)
               ? TRUE
               : FALSE;
}
