// RiffFile: in-memory files, chunk searches that stay inside their parent, and direct access to
// the I/O buffer.
#include "RiffFile.h"
#include "RiffBytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace tarvoss;
using namespace riffbytes;

std::vector<unsigned char> asBytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(RiffFileMemory, DescendsFindsReadsAndAscendsPastThePadByte) {
    const std::string image = riff("WAVE", chunk("fmt ", "0123456789ABCDEF") +
                                               chunk("odd!", "xyz") + chunk("data", "samples"));
    RiffFile file;
    ASSERT_TRUE(file.openMemory(asBytes(image)));

    ChunkInfo riffInfo;
    ASSERT_TRUE(file.descend(riffInfo));
    EXPECT_EQ(riffInfo.id, makeFourCC("RIFF"));
    EXPECT_EQ(riffInfo.formType, makeFourCC("WAVE"));
    EXPECT_EQ(riffInfo.size, image.size() - 8);
    EXPECT_EQ(riffInfo.dataOffset, 8u);
    EXPECT_EQ(file.position(), 12);

    ChunkInfo odd;
    odd.id = makeFourCC("odd!");
    ASSERT_TRUE(file.findChunk(odd, riffInfo));
    EXPECT_EQ(odd.size, 3u);
    EXPECT_EQ(odd.dataOffset, 44u);
    ASSERT_TRUE(file.ascend(odd));
    EXPECT_EQ(file.position(), 48);

    ChunkInfo header;
    ASSERT_TRUE(file.descend(header));
    EXPECT_EQ(header.id, makeFourCC("data"));
    char samples[16];
    EXPECT_EQ(file.read(samples, sizeof samples), 8); // the data and its pad byte, then the end
    EXPECT_EQ(std::string(samples, 7), "samples");
    EXPECT_EQ(file.read(samples, sizeof samples), 0);
}

TEST(RiffFileMemory, SearchStaysInsideTheParent) {
    const std::string list = chunk("LIST", "INFO" + chunk("ISFT", "tool"));
    const std::string image = riff("WAVE", list + chunk("data", "abcd"));
    RiffFile file;
    ASSERT_TRUE(file.openMemory(asBytes(image)));
    ChunkInfo riffInfo;
    ASSERT_TRUE(file.descend(riffInfo));
    ChunkInfo listInfo;
    ASSERT_TRUE(file.descend(listInfo));
    EXPECT_EQ(listInfo.formType, makeFourCC("INFO"));

    ChunkInfo data;
    data.id = makeFourCC("data");
    EXPECT_FALSE(file.findChunk(data, listInfo));
    ASSERT_EQ(file.seek(12), 12);
    ASSERT_TRUE(file.findChunk(data, riffInfo));
    EXPECT_EQ(data.dataOffset, 12 + list.size() + 8);

    // A parent whose extent passes 32 bits ends the search at the end of the file.
    ChunkInfo huge;
    huge.dataOffset = 0xFFFFFFF0;
    huge.size = 0xFFFFFFFF;
    ChunkInfo missing;
    missing.id = makeFourCC("none");
    EXPECT_FALSE(file.findChunk(missing, huge));
    ASSERT_EQ(file.seek(12), 12);
    riffInfo.size = 0xFFFFFFFF;
    EXPECT_FALSE(file.findChunk(missing, riffInfo));
}

TEST(RiffFileMemory, IsReadOnly) {
    RiffFile file;
    ASSERT_TRUE(file.openMemory(asBytes("RIFF")));
    EXPECT_EQ(file.write("abcd", 4), -1);
    ChunkInfo created;
    created.id = makeFourCC("abcd");
    EXPECT_FALSE(file.createChunk(created));
    BufferState state;
    ASSERT_TRUE(file.takeBuffer(state));
    EXPECT_EQ(state.endWrite, state.start);
    state.flags |= BufferState::dirtyFlag;
    EXPECT_FALSE(file.handBackBuffer(state));
    EXPECT_TRUE(file.close());
    EXPECT_FALSE(file.isOpen());
}

TEST(RiffFileBuffer, RefillWalksTheFileWindowByWindowAndEndsEmpty) {
    std::string image(RiffFile::bufferSize + 10, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>(i % 251);
    }
    RiffFile file;
    ASSERT_TRUE(file.openMemory(asBytes(image)));
    BufferState state;
    ASSERT_TRUE(file.takeBuffer(state));
    std::string seen;
    for (int refills = 0; refills < 4; ++refills) {
        seen.append(reinterpret_cast<const char*>(state.next),
                    static_cast<std::size_t>(state.endRead - state.next));
        state.next = state.endRead;
        ASSERT_TRUE(file.refillBuffer(state));
    }
    EXPECT_EQ(state.next, state.endRead);
    EXPECT_EQ(seen, image);
    ASSERT_TRUE(file.handBackBuffer(state));
    EXPECT_EQ(file.position(), static_cast<std::int64_t>(image.size()));
}

// What keeps a writer from handing back a buffer it never took.
TEST(RiffFileBuffer, HandBackRefusesAStateNotTakenFromThisFile) {
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    RiffFile file;
    ASSERT_TRUE(file.create(dir.file("out.riff").c_str()));
    BufferState neverTaken;
    neverTaken.flags = BufferState::dirtyFlag;
    EXPECT_FALSE(file.handBackBuffer(neverTaken));
    EXPECT_FALSE(file.flushBuffer(neverTaken));

    RiffFile other;
    ASSERT_TRUE(other.openMemory(asBytes("RIFF")));
    BufferState foreign;
    ASSERT_TRUE(other.takeBuffer(foreign));
    EXPECT_FALSE(file.handBackBuffer(foreign));
}

TEST(RiffFileCreate, AscendWritesTheTrueSizesAndPad) {
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string path = dir.file("out.riff");
    {
        RiffFile file;
        ASSERT_TRUE(file.create(path.c_str()));
        ChunkInfo riffInfo;
        riffInfo.formType = makeFourCC("TEST");
        ASSERT_TRUE(file.createRiffChunk(riffInfo));
        ChunkInfo note;
        note.id = makeFourCC("note");
        note.size = 100; // replaced by the size written
        ASSERT_TRUE(file.createChunk(note));
        ASSERT_EQ(file.write("abc", 3), 3);
        ASSERT_TRUE(file.ascend(note));
        EXPECT_EQ(note.size, 3u);
        ASSERT_TRUE(file.ascend(riffInfo));
        ASSERT_TRUE(file.close());
    }
    EXPECT_EQ(readFile(path), riff("TEST", chunk("note", "abc")));
}

} // namespace
