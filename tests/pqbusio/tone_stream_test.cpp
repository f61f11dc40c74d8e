// The tone stream: every observer gets every line, one that stops reading is dropped without
// holding up the rest, and closing ends every observer's stream.
#include "device_harness.h"
#include "tone_stream.h"
#include "unix_socket.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <poll.h>
#include <unistd.h>

namespace {

using pqbusio::ToneStream;

/// Reads what arrives on `fd` until `text` has arrived, or the stream ends, or a second passes.
std::string ReadUntil(int fd, const std::string& text) {
    // Holds all that was read, including bytes that came after `text`; a later call will not see
    // those again. The result does not say why reading stopped, so callers compare the text
    // itself.
    std::string got;
    char chunk[256];
    while (got.find(text) == std::string::npos) {
        pollfd ready{fd, POLLIN, 0};
        // The 1000 ms begin anew for each chunk, so they limit a silence and not the whole call.
        if (poll(&ready, 1, 1000) <= 0) {
            break;
        }
        ssize_t count = read(fd, chunk, sizeof chunk);
        if (count <= 0) {
            break;
        }
        got.append(chunk, static_cast<size_t>(count));
    }
    return got;
}

class ToneStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(stream.Open(path, error)) << error;
    }
    /// Connects an observer and reads its greeting.
    int Observe() {
        std::string error;
        // The caller owns the descriptor and closes it. The checks are EXPECT because ASSERT
        // cannot be used in a function that returns a value.
        int fd = pqbusio::ConnectToSocket(path, error);
        EXPECT_GE(fd, 0) << error;
        EXPECT_EQ(ReadUntil(fd, "\n"), "pqbusio: tone stream of " + path + "\n");
        return fd;
    }
    void WaitForObservers(size_t count) {
        EXPECT_TRUE(WaitUntil([&] { return stream.ObserverCount() == count; }));
    }

    // The order of these members matters: `path` is built from `folder`, and in reverse order
    // `stream` is destroyed before the folder that holds its socket.
    PrivateFolder folder;
    std::string path = folder.File(pqbusio::ToneStreamName("PqBusIo"));
    ToneStream stream;
};

TEST_F(ToneStreamTest, EveryObserverGetsEveryLine) {
    EXPECT_EQ(pqbusio::ToneStreamName("PqBusIo"), "PqBusIo.tones");
    int first = Observe(), second = Observe();
    WaitForObservers(2);
    stream.Publish("tone 1 starts: 1000.2 Hz (count 1193) at 0.100 s");
    stream.Publish("tone 1 ends: 1000.2 Hz (count 1193) at 0.100 s for 20.0 ms");
    for (int fd : {first, second}) {
        // Only the second line ends in "ms", so this reads on past the first and returns both.
        EXPECT_EQ(ReadUntil(fd, "ms\n"),
                  "tone 1 starts: 1000.2 Hz (count 1193) at 0.100 s\n"
                  "tone 1 ends: 1000.2 Hz (count 1193) at 0.100 s for 20.0 ms\n");
        close(fd);
    }
}

TEST_F(ToneStreamTest, AnObserverThatStopsReadingIsDroppedAndTheOthersGoOn) {
    int stalled = Observe(), reading = Observe();
    WaitForObservers(2);
    std::string line(1000, 'x');
    // The limit of 10000 lines, about 10 MB, ends the loop even if the stalled observer is never
    // dropped.
    for (int i = 0; i < 10000 && stream.ObserverCount() == 2; ++i) {
        stream.Publish(line);
        ReadUntil(reading, "x\n"); // keeps up
    }
    EXPECT_EQ(stream.ObserverCount(), 1u) << "the stalled observer was dropped";
    // The count alone does not tell which observer is left; this line reaching `reading` does.
    stream.Publish("still here");
    EXPECT_NE(ReadUntil(reading, "still here\n").find("still here\n"), std::string::npos);
    close(stalled);
    close(reading);
}

TEST_F(ToneStreamTest, ClosingEndsEveryStreamAndRemovesTheSocket) {
    int fd = Observe();
    WaitForObservers(1);
    stream.Close();
    char byte;
    // Observe has already read the greeting, so 0 here means the stream ended with nothing more
    // sent.
    EXPECT_EQ(read(fd, &byte, 1), 0) << "end of stream";
    EXPECT_FALSE(std::filesystem::exists(path));
    close(fd);
}

TEST_F(ToneStreamTest, ASecondStreamOnTheSamePathIsRefused) {
    // SetUp has already opened the fixture's stream on this path, so `other` is the second one.
    ToneStream other;
    std::string error;
    EXPECT_FALSE(other.Open(path, error));
    EXPECT_NE(error.find("another server already answers"), std::string::npos) << error;
}

} // namespace
