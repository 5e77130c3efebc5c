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
