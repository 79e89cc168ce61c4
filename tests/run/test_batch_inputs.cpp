// The recordings of a batch: the order of files, folders (with and without subfolders)
// and playlists, recordings named twice, names for outputs of recordings of the same
// name, refused arguments, and shards that split the list without loss or overlap.
#include "run/batch_inputs.h"

#include <gtest/gtest.h>

#include <set>

#include "support/scratch_folder.h"

using namespace tonalyx;

namespace fs = std::filesystem;

namespace {

// Expands arguments into a list of recordings, cuts such a list into shards and parses the k/n
// text that names a shard. Expansion works on a scratch tree of tiny files, while the shard cases
// use made-up names and need no disk. Lists are compared by their output stems, so one comparison
// shows the order, the entries dropped as repeats and the names changed to avoid a clash.
std::vector<std::string> stems(const std::vector<BatchInput>& inputs) {
    std::vector<std::string> names;
    for (const BatchInput& input : inputs)
        names.push_back(input.outputStem.string());
    return names;
}

TEST(BatchInputs, ArgumentsExpandInAFixedOrder) {
    scratch::ScratchFolder folder("batch");
    fs::create_directories(folder / "corpus/b");
    // Each file holds just "x", so expansion must go by name and not by audio content. The
    // upper-case .FLAC has to be accepted and notes.txt left out.
    for (const char* name : {"corpus/z.wav", "corpus/a.FLAC", "corpus/notes.txt", "corpus/b/a.mp3",
                             "single.wav", "other/a.wav"}) {
        fs::create_directories((folder / name).parent_path());
        folder.write(name, "x");
    }
    // The playlist mixes comment lines, a blank line, CRLF endings, a relative entry and an
    // absolute one.
    folder.write("list.m3u",
                 "#EXTM3U\r\n#EXTINF:1,x\r\nother/a.wav\r\n\r\n" + (folder / "single.wav").string() + "\r\n");
    const std::string corpus = (folder / "corpus").string();
    std::vector<BatchInput> inputs;
    std::string reason;
    ASSERT_TRUE(expandBatchInputs({(folder / "single.wav").string(), corpus, (folder / "list.m3u").string()},
                                  false, inputs, reason))
        << reason;
    // The playlist's second entry was named before; "a" of the playlist meets corpus's "a".
    EXPECT_EQ(stems(inputs), (std::vector<std::string>{"single", "a", "z", "a-2"}));
    // The relative entry is resolved against the playlist's folder, not the working directory.
    EXPECT_EQ(inputs[3].file, folder / "other/a.wav");

    // The vector still holds the four earlier entries, which must be replaced. With subfolders the
    // stem keeps its folder, so b/a does not clash with a.
    ASSERT_TRUE(expandBatchInputs({corpus}, true, inputs, reason)) << reason;
    EXPECT_EQ(stems(inputs), (std::vector<std::string>{"a", "b/a", "z"}));

    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{(folder / "gone.wav").string()},
          std::vector<std::string>{(folder / "gone.m3u").string()},
          std::vector<std::string>{(folder / "corpus/b/a.mp3").string() + "/x"}}) {
        EXPECT_FALSE(expandBatchInputs(bad, false, inputs, reason)) << bad[0];
        EXPECT_FALSE(reason.empty());
    }
    fs::create_directories(folder / "empty");
    EXPECT_FALSE(expandBatchInputs({(folder / "empty").string()}, true, inputs, reason));
    EXPECT_EQ(reason, "no recordings found in the batch's arguments");
}

TEST(BatchInputs, ShardsSplitTheListWithoutLossOrOverlap) {
    std::vector<BatchInput> all;
    for (int i = 0; i < 10; ++i)
        all.push_back(BatchInput{"f" + std::to_string(i) + ".wav", "f" + std::to_string(i)});
    // With n = 12 there are more shards than the 10 recordings, so some shards have to be empty.
    for (int32_t n : {1, 3, 4, 10, 12}) {
        // A multiset keeps repeats: its size reveals loss or overlap, and the set built from it
        // confirms that the names are distinct.
        std::multiset<std::string> seen;
        for (int32_t k = 1; k <= n; ++k) {
            const std::vector<BatchInput> part = shardOf(all, k, n);
            // Keeps the shards even: for n = 4 the limit is 10 / 4 + 1 = 3.
            EXPECT_LE(part.size(), all.size() / static_cast<size_t>(n) + 1);
            for (const BatchInput& input : part)
                seen.insert(input.outputStem.string());
        }
        EXPECT_EQ(seen.size(), all.size()) << n;
        EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), all.size()) << n;
    }
    // Shards are counted from 1 and take every n-th entry: 2 of 4 starts at index 1 and goes on to
    // 5 and 9.
    EXPECT_EQ(stems(shardOf(all, 2, 4)), (std::vector<std::string>{"f1", "f5", "f9"}));

    struct Case {
        const char* text;
        bool valid;
        int32_t k;
        int32_t n;
    };
    const Case cases[] = {{"1/1", true, 1, 1},    {"3/8", true, 3, 8},           {"0/2", false, 0, 0},
                          {"3/2", false, 0, 0},   {"1/0", false, 0, 0},          {"a/2", false, 0, 0},
                          {"1/", false, 0, 0},    {"/2", false, 0, 0},           {"-1/2", false, 0, 0},
                          {"1 / 2", false, 0, 0}, {"99999999999/2", false, 0, 0}};
    for (const Case& c : cases) {
        int32_t k = 0;
        int32_t n = 0;
        EXPECT_EQ(parseShard(c.text, k, n), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(k, c.k);
            EXPECT_EQ(n, c.n);
        }
    }
}

} // namespace
