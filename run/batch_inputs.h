// The recordings of a batch: files, folders (their audio files, with subfolders when
// recursive) and .m3u/.m3u8 playlists, expanded into one list in a fixed order, a shard
// of that list, and the names of each recording's outputs in an output folder.
//
// Order: the arguments in the order given; a folder's files sorted by their path (byte
// order, subfolders' files where their paths sort); a playlist's entries in its order
// (relative entries are relative to the playlist's folder). A recording named twice is
// taken once, where it first came. Shard K of N (1 <= K <= N) holds the recordings whose
// place in the whole list, counted from 0, leaves K - 1 when divided by N, so the shards
// of one call are disjoint, cover the list and are alike in length and content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tonalyx {

struct BatchInput {
    std::filesystem::path file;
    std::filesystem::path outputStem; // relative name of its outputs, without extension
};

// The file extensions a folder is searched for (lower case, with the dot): those the
// desktop application accepts (run/media_conversion.h).
const std::vector<std::string>& audioExtensions();

// Expands the arguments. False with the reason for an argument that is none of the
// three, a folder or playlist that cannot be read, or an empty result. repeats, when
// given, receives how many names were left out as a recording already taken (the same
// file through a link, or named again).
bool expandBatchInputs(const std::vector<std::string>& arguments, bool recursive,
                       std::vector<BatchInput>& inputs, std::string& reason, size_t* repeats = nullptr);

// Reads "K/N"; false when it is not 1 <= K <= N.
bool parseShard(const std::string& text, int32_t& k, int32_t& n);

// The inputs of shard k of n, in their order.
std::vector<BatchInput> shardOf(const std::vector<BatchInput>& inputs, int32_t k, int32_t n);

} // namespace tonalyx
