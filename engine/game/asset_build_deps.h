// The asset build dependency list: a block that many binary asset files
// (models, skeletons, materials, textures, level sets, physics files,
// subtitle sets, character infos, effect files) carry where their readers
// call skipAssetBuildDependencyList. The program never interprets it.
//
// Layout: repeated { 16 uninterpreted bytes, zero-terminated name of at
// least one character }, then 16 bytes, a zero byte (an empty name ends
// the list) and 0 to 3 padding bytes up to the next stream position that is
// a multiple of 4. An empty list starting on a 4-byte boundary is 20 bytes.
#pragma once

class CInStream;

// Size of the uninterpreted value before each name.
constexpr int kAssetBuildDependencyValueSize = 16;

// Skips the list from the stream's position. A name that runs into the end
// of the data is fatal ("Corrupt skipping asset build dependency list");
// the padding stops early at the end of the data.
void skipAssetBuildDependencyList(CInStream& stream);
