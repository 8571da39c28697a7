// The stream through which tags are written into finished outputs: a tag that grows, shrinks or
// goes moves everything after it, in blocks smaller than the file here so that the order of the
// moves shows, and leaves the file as TagLib's own stream would.
#include "TagLibFileStream.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tarvoss::formats::TagLibFileStream;

// "0123456789abcdef..." repeated: every byte says where it came from.
std::string numbered(std::size_t count) {
    const std::string digits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes += digits[(i * 7 + i / digits.size()) % digits.size()];
    }
    return bytes;
}

struct Change {
    const char* name;
    std::size_t fileBytes;
    std::size_t start;
    std::size_t replace;   // bytes replaced from start
    std::size_t dataBytes; // bytes put in their place (0: the block is removed)
    std::size_t blockBytes;
};

class TagLibFileStreamTest : public ::testing::TestWithParam<Change> {};

TEST_P(TagLibFileStreamTest, LeavesTheFileWithTheBlockReplaced) {
    const Change& change = GetParam();
    testfiles::TempFolder folder;
    const std::string path = folder.file("out.bin");
    const std::string before = numbered(change.fileBytes);
    testfiles::writeFile(path, before);
    const std::string data(change.dataBytes, '#');
    {
        TagLibFileStream stream(path, change.blockBytes);
        ASSERT_TRUE(stream.isOpen());
        if (change.dataBytes == 0) {
            stream.removeBlock(change.start, change.replace);
        } else {
            stream.insert(TagLib::ByteVector(data.data(), static_cast<unsigned int>(data.size())),
                          change.start, change.replace);
        }
        EXPECT_TRUE(stream.good());
        const std::string expected =
            std::string(before).replace(change.start, change.replace, data);
        EXPECT_EQ(stream.length(), static_cast<long>(expected.size()));
        // Read back through the stream itself, from where a caller would seek.
        stream.seek(0);
        const TagLib::ByteVector read = stream.readBlock(expected.size() + 10);
        EXPECT_EQ(std::string(read.data(), read.size()), expected);
    }
    const std::string expected = std::string(before).replace(change.start, change.replace, data);
    EXPECT_EQ(testfiles::readFile(path), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TagLibFileStreamTest,
    ::testing::Values(
        // A tag at the start that grows: the rest moves back by more than a block, and by less.
        Change{"GrowsAtStartByMoreThanABlock", 1000, 0, 10, 45, 16},
        Change{"GrowsAtStartByLessThanABlock", 1000, 0, 10, 13, 16},
        Change{"GrowsWhereTheTailIsOneBlock", 26, 10, 0, 3, 16},
        Change{"GrowsWithTheTailAWholeNumberOfBlocks", 42, 10, 0, 5, 16},
        // A tag that shrinks: the rest moves forward, the file gets shorter.
        Change{"ShrinksAtStart", 1000, 0, 40, 7, 16},
        Change{"ShrinksInTheMiddle", 1000, 500, 33, 1, 16},
        Change{"ReplacedInPlace", 1000, 100, 20, 20, 16},
        Change{"RemovedInTheMiddle", 1000, 300, 123, 0, 16},
        Change{"RemovedAtTheEnd", 1000, 900, 100, 0, 16},
        Change{"AppendedAtTheEnd", 1000, 1000, 0, 50, 16},
        Change{"GrowsWithTheDefaultBlocks", 100000, 4, 0, 3000, 4 * 1024 * 1024}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
