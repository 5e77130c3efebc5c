#include "common/writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

TEST(Writer, HoldsOutputUntilFullOrFlushed) {
  std::string sink;
  Writer out(&sink, 8);
  out.Write("abc");
  out.Put('d');
  EXPECT_EQ(sink, "");
  out.Write("efghij");
  EXPECT_EQ(sink, "abcdefgh");
  ASSERT_TRUE(out.Flush());
  EXPECT_EQ(sink, "abcdefghij");
}

TEST(Writer, LongWritesKeepTheirOrder) {
  std::string sink, expected;
  Writer out(&sink, 8);
  for (int i = 0; i < 50; ++i) {
    std::string piece(static_cast<size_t>(i % 23),
                      static_cast<char>('a' + i % 26));
    out.Write(piece);
    out.Put('|');
    expected += piece + "|";
  }
  ASSERT_TRUE(out.Flush());
  EXPECT_EQ(sink, expected);
}

TEST(Writer, ReserveGrowsPastTheCapacity) {
  std::string sink;
  Writer out(&sink, 4);
  out.Write("ab");
  char* room = out.Reserve(10);
  for (int i = 0; i < 10; ++i) room[i] = static_cast<char>('0' + i);
  out.Commit(10);
  out.Put('!');
  ASSERT_TRUE(out.Flush());
  EXPECT_EQ(sink, "ab0123456789!");
}

// Bytes handed over by reference go out in their turn, whichever way the
// Writer is made to write: a full buffer, a long write, a reservation, a
// flush; and none is written twice.
TEST(Writer, DeferredBytesKeepTheirPlace) {
  std::string sink;
  Writer out(&sink, 4);
  out.Write("a");
  out.Defer("BB", 2);  // What the buffer holds goes out first.
  out.Defer("CC", 2);
  out.Write("defg");
  EXPECT_EQ(sink, "a");
  out.Put('h');  // A full buffer: the pieces before it, then it.
  EXPECT_EQ(sink, "aBBCCdefg");
  out.Defer("II", 2);
  out.Write("jklmnop");  // Longer than the buffer.
  EXPECT_EQ(sink, "aBBCCdefghIIjklm");
  out.Defer("QQ", 2);
  out.Reserve(8)[0] = 'r';  // A reservation that grows the buffer.
  out.Commit(1);
  EXPECT_EQ(sink, "aBBCCdefghIIjklmnopQQ");
  out.Defer("SS", 2);
  // More pieces than the Writer keeps: the first go out to make room.
  for (const char* piece : {"1", "2", "3", "4"}) out.Defer(piece, 1);
  EXPECT_EQ(sink, "aBBCCdefghIIjklmnopQQrSS123");
  ASSERT_TRUE(out.Flush());
  EXPECT_EQ(sink, "aBBCCdefghIIjklmnopQQrSS1234");
  EXPECT_FALSE(out.has_deferred());
}

// WriteDeferred(most) writes that much of the deferred bytes, across their
// pieces, and nothing of what the buffer holds after them.
TEST(Writer, DeferredBytesGoOutAPieceAtATime) {
  std::string sink;
  Writer out(&sink);
  out.Defer("0123", 4);
  out.Defer("456789", 6);
  out.Put('!');
  out.WriteDeferred(3);
  EXPECT_EQ(sink, "012");
  out.WriteDeferred(5);
  EXPECT_EQ(sink, "01234567");
  EXPECT_TRUE(out.has_deferred());
  out.WriteDeferred();
  EXPECT_EQ(sink, "0123456789");
  EXPECT_FALSE(out.has_deferred());
  ASSERT_TRUE(out.Flush());
  EXPECT_EQ(sink, "0123456789!");
}

TEST(Writer, FailedWritesAreReportedAndLaterOutputDropped) {
  struct Case {
    const char* name;
    int fd;
    const char* error;
  };
  int full = open("/dev/full", O_WRONLY);
  const Case cases[] = {
      {"/dev/full", full, "write error: No space left on device"},
      {"closed", 1000, "write error: Bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Writer out(c.fd, 4);
    out.Write("abc");
    EXPECT_TRUE(out.ok());
    out.Write("defgh");
    EXPECT_FALSE(out.ok());
    EXPECT_EQ(out.error(), c.error);
    out.Write("more");
    EXPECT_FALSE(out.Flush());
    EXPECT_EQ(out.error(), c.error);
  }
  close(full);
}

}  // namespace
