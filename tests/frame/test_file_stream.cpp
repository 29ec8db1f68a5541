// Tests of the file stream on real files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "frame/allocator.h"
#include "frame/file_stream.h"
#include "support/temp_folder.h"

using n_frame::t_file_stream;

namespace {

// What a text-mode stream stores for a written LF.
#ifdef _WIN32
const char k_text_lf[] = "\r\n";
#else
const char k_text_lf[] = "\n";
#endif

// A temporary folder per test, with helpers to make and inspect its files.
class FileStream : public testing::Test {
 protected:
  // Path of a file in the folder; stays valid for the test.
  const char* path(const char* name) {
    // The strings sit in a fixed array and do not move, so pointers handed out earlier stay good.
    // There are eight slots: from the ninth call on the last one is overwritten, and with it the
    // path that the eighth call returned.
    std::string& p = m_paths[m_made < k_paths ? m_made++ : k_paths - 1];
    p = m_folder.path() + "/" + name;
    return p.c_str();
  }
  static void put(const char* file, std::string_view bytes) {
    // Binary mode here and in get() keeps the runtime from translating line ends, so the tests see
    // exactly the bytes on disk.
    std::FILE* f = std::fopen(file, "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
  // The file's bytes, or "<none>" when it does not exist.
  std::string_view get(const char* file) {
    std::FILE* f = std::fopen(file, "rb");
    if (!f) return "<none>";
    // Reads at most 256 bytes, which limits the files these tests can compare. The returned view
    // points into m_content and holds only until the next get().
    std::size_t n = std::fread(m_content, 1, sizeof m_content, f);
    std::fclose(f);
    return std::string_view(m_content, n);
  }

 private:
  static constexpr int k_paths = 8;
  t_temp_folder m_folder{"yqtb-file-stream"};
  std::string m_paths[k_paths];
  int m_made = 0;
  char m_content[256];
};

TEST(FileStreamModes, TableOfDirectionAndTextFlag) {
  EXPECT_STREQ(t_file_stream::open_mode(1, true), "rt");
  // Only the sign of the direction counts: 7 opens like 1, and -3 like -1.
  EXPECT_STREQ(t_file_stream::open_mode(7, false), "rb");
  EXPECT_STREQ(t_file_stream::open_mode(-1, true), "wt");
  EXPECT_STREQ(t_file_stream::open_mode(-3, false), "wb");
  // With direction 0 the text flag changes more than line ends: "a+t" can also read, while "ab"
  // only appends.
  EXPECT_STREQ(t_file_stream::open_mode(0, true), "a+t");
  EXPECT_STREQ(t_file_stream::open_mode(0, false), "ab");
}

TEST_F(FileStream, ConstructionIsClosed) {
  t_file_stream stream;
  EXPECT_FALSE(stream.is_open());
  EXPECT_EQ(stream.path(), nullptr);
  EXPECT_EQ(stream.direction(), 0);
  EXPECT_FALSE(stream.text());
  EXPECT_EQ(stream.file(), nullptr);
  EXPECT_EQ(stream.last_byte(), 0);
  char byte;
  // On a closed stream each transfer gives 0, even with count 0. On an open one, count 0 gives -1
  // when the transfer is possible, so the two states can be told apart.
  EXPECT_EQ(stream.write("a", 1), 0);
  EXPECT_EQ(stream.write("a", 0), 0);
  EXPECT_EQ(stream.read(&byte, 1), 0);
  EXPECT_EQ(stream.read(&byte, 0), 0);
  EXPECT_FALSE(stream.flush_failed());
}

// Each mode on a file that holds "old\r\n": write "a\n", read one byte, close.
TEST_F(FileStream, OpenModesOnRealFiles) {
  struct l_case {
    std::int32_t direction;
    bool text;
    std::int32_t written;    // result of writing "a\n"
    int first_byte;          // result of reading one byte first; -1: the read gives 0
    std::string content;     // the file afterwards
  };
  // Text mode is the runtime's: "wt" stores "a\n" as a, CR, LF on Windows and
  // as two bytes on POSIX, which translates nothing.
  const std::string lf = k_text_lf;
  // The row {0, true} shows the mixed case: one byte is read from the start, giving "o", and the
  // write still lands behind "old\r\n". The read modes refuse the write and leave the file alone,
  // and the write modes start from an empty file.
  const l_case cases[] = {
      {1, true, 0, 'o', "old\r\n"},      {1, false, 0, 'o', "old\r\n"},
      {-1, true, 2, -1, "a" + lf},        {-1, false, 2, -1, "a\n"},
      {0, true, 2, 'o', "old\r\na" + lf}, {0, false, 2, -1, "old\r\na\n"},
  };
  for (const l_case& c : cases) {
    SCOPED_TRACE(t_file_stream::open_mode(c.direction, c.text));
    const char* file = path("mode.txt");
    put(file, "old\r\n");
    t_file_stream stream;
    // open, close and flush_failed return true on failure, so ASSERT_FALSE means that the file was
    // opened.
    ASSERT_FALSE(stream.open(file, c.direction, c.text));
    EXPECT_TRUE(stream.is_open());
    EXPECT_STREQ(stream.path(), file);
    EXPECT_NE(stream.path(), file);  // a copy of its own
    EXPECT_EQ(stream.direction(), c.direction);
    EXPECT_EQ(stream.text(), c.text);
    char byte = 0;
    EXPECT_EQ(stream.read(&byte, 1), c.first_byte < 0 ? 0 : 1);
    if (c.first_byte >= 0) {
      EXPECT_EQ(byte, c.first_byte);
    }
    EXPECT_EQ(stream.write("a\n", 2), c.written);
    // Closing first brings buffered bytes to the file before get() reads it through a handle of
    // its own.
    EXPECT_FALSE(stream.close());
    EXPECT_EQ(get(file), std::string_view(c.content));
  }
}

TEST_F(FileStream, WriteModesCreateMissingFilesAndReadModeDoesNot) {
  const char* made = path("made.txt");
  const char* appended = path("appended.txt");
  const char* missing = path("missing.txt");
  t_file_stream stream;
  // Opening for writing is enough to create the file: nothing is written, yet it exists afterwards
  // with no bytes.
  ASSERT_FALSE(stream.open(made, -1, true));
  EXPECT_FALSE(stream.close());
  EXPECT_EQ(get(made), std::string_view(""));
  ASSERT_FALSE(stream.open(appended, 0));
  EXPECT_EQ(stream.write("xyz", 3), 3);
  EXPECT_FALSE(stream.close());
  EXPECT_EQ(get(appended), std::string_view("xyz"));

  // A failed open must leave nothing of the attempt behind. Path, direction and text flag read as
  // on a new stream.
  EXPECT_TRUE(stream.open(missing, 1));
  EXPECT_FALSE(stream.is_open());
  EXPECT_EQ(stream.path(), nullptr);
  EXPECT_EQ(stream.direction(), 0);
  EXPECT_EQ(get(missing), std::string_view("<none>"));
  EXPECT_TRUE(stream.open(missing, 1, true));
  EXPECT_FALSE(stream.text());
  // A null path is reported as a failed open like any other.
  EXPECT_TRUE(stream.open(nullptr, -1));
  EXPECT_FALSE(stream.is_open());
}

TEST_F(FileStream, SecondOpenFailsAndLeavesTheFirstFileOpen) {
  const char* first = path("first.txt");
  const char* second = path("second.txt");
  t_file_stream stream;
  ASSERT_FALSE(stream.open(first, -1));
  ASSERT_EQ(stream.write("x", 1), 1);
  // A stream holds one file at a time and does not close it to take another. The refusal keeps the
  // first path and direction, and "y" still lands behind "x".
  EXPECT_TRUE(stream.open(second, 1, true));
  EXPECT_TRUE(stream.is_open());
  EXPECT_STREQ(stream.path(), first);
  EXPECT_EQ(stream.direction(), -1);
  EXPECT_EQ(stream.write("y", 1), 1);
  EXPECT_FALSE(stream.close());
  EXPECT_EQ(get(first), std::string_view("xy"));
  EXPECT_EQ(get(second), std::string_view("<none>"));
}

TEST_F(FileStream, CloseForgetsEverythingAndMayBeRepeated) {
  const char* file = path("close.txt");
  put(file, "abc");
  t_file_stream stream;
  ASSERT_FALSE(stream.open(file, 1, true));
  // last_byte() gives access to the stored byte itself. Setting it to something other than zero
  // lets the check after close() show that it is cleared.
  stream.last_byte() = 'q';
  EXPECT_FALSE(stream.close());
  EXPECT_FALSE(stream.is_open());
  EXPECT_EQ(stream.path(), nullptr);
  EXPECT_EQ(stream.direction(), 0);
  EXPECT_FALSE(stream.text());
  EXPECT_EQ(stream.last_byte(), 0);
  // Closing a closed stream counts as success, so callers need not test is_open() first.
  EXPECT_FALSE(stream.close());
  EXPECT_FALSE(stream.is_open());
  ASSERT_FALSE(stream.open(file, 1));  // reusable after close
  char bytes[3];
  EXPECT_EQ(stream.read(bytes, 3), 3);
}

TEST_F(FileStream, ReadOfCountZeroPeeksWithoutTaking) {
  const char* file = path("peek.txt");
  put(file, "z");
  t_file_stream stream;
  ASSERT_FALSE(stream.open(file, 1));
  char byte = 0;
  // Count 0 asks whether another byte can be read: -1 means yes, 0 means the end. Asking twice
  // shows that the byte is not used up, and the read that follows still gets "z".
  EXPECT_EQ(stream.read(&byte, 0), -1);
  EXPECT_EQ(stream.read(&byte, 0), -1);
  EXPECT_EQ(stream.read(&byte, 1), 1);
  EXPECT_EQ(byte, 'z');
  EXPECT_EQ(stream.read(&byte, 0), 0);
  EXPECT_EQ(stream.read(&byte, 1), 0);
}

TEST_F(FileStream, BlockReadsAreAllOrNothing) {
  const char* file = path("three.bin");
  put(file, std::string_view("a\r\0", 3));
  t_file_stream stream;
  ASSERT_FALSE(stream.open(file, 1));
  char bytes[4] = {};
  // Four bytes are asked for and three are there, so the result is 0 and not 3. The caller is not
  // told about the partial read, so a block size must match what the file holds.
  EXPECT_EQ(stream.read(bytes, 4), 0);
  EXPECT_EQ(stream.read(bytes, 0), 0);  // the three bytes were consumed
  EXPECT_FALSE(stream.close());

  // Opening again starts from the first byte, which the failed block read had passed.
  ASSERT_FALSE(stream.open(file, 1));
  char one;
  // The length 3 keeps the final zero byte in the expected text. Reading in binary, the stream
  // must deliver both it and the CR unchanged.
  std::string_view expected("a\r\0", 3);
  for (char e : expected) {
    ASSERT_EQ(stream.read(&one, 1), 1);
    EXPECT_EQ(one, e);
  }
  EXPECT_EQ(stream.read(&one, 1), 0);
}

TEST_F(FileStream, TransfersAgainstTheDirection) {
  const char* file = path("direction.txt");
  put(file, "abc");
  t_file_stream reader;
  ASSERT_FALSE(reader.open(file, 1));
  EXPECT_EQ(reader.write("x", 1), 0);
  // Count 0 tests whether the direction allows the transfer: 0 on this reader, -1 on the writer
  // below.
  EXPECT_EQ(reader.write("x", 0), 0);

  t_file_stream writer;
  ASSERT_FALSE(writer.open(path("out.txt"), -1, true));
  char byte;
  EXPECT_EQ(writer.write("x", 0), -1);
  EXPECT_EQ(writer.read(&byte, 1), 0);
  EXPECT_EQ(writer.read(&byte, 0), 0);
  EXPECT_EQ(get(file), std::string_view("abc"));
}

TEST_F(FileStream, FailedPathCopyLeavesTheStreamClosed) {
  const char* file = path("oom.txt");
  t_file_stream stream;
  n_memory::t_allocator::fail_nth(1);
  EXPECT_TRUE(stream.open(file, -1, true));
  n_memory::t_allocator::fail_nth(0);
  EXPECT_FALSE(stream.is_open());
  EXPECT_EQ(stream.path(), nullptr);
  EXPECT_EQ(stream.direction(), 0);
  EXPECT_FALSE(stream.text());
  EXPECT_EQ(get(file), std::string_view("<none>"));
  // The same stream opens normally once memory is available, so the failed attempt left nothing to
  // clean up.
  EXPECT_FALSE(stream.open(file, -1, true));
}

TEST_F(FileStream, FlushAndDestructionDeliverTheBytes) {
  const char* file = path("flush.txt");
  {
    t_file_stream stream;
    ASSERT_FALSE(stream.open(file, -1, true));
    ASSERT_EQ(stream.write("one\n", 4), 4);
    // This call performs the flush and reports whether it failed. The first line can then be read
    // from the file while the stream is still open.
    EXPECT_FALSE(stream.flush_failed());
    EXPECT_EQ(get(file), "one" + std::string(k_text_lf));
    // These bytes are not flushed on purpose: only the destructor at the end of the scope can
    // bring them to the file.
    ASSERT_EQ(stream.write("two", 3), 3);
  }
  EXPECT_EQ(get(file), "one" + std::string(k_text_lf) + "two");
}

TEST_F(FileStream, AppendWithTextFlagReadsAndWritesInTurn) {
  const char* file = path("update.txt");
  put(file, "ab");
  t_file_stream stream;
  ASSERT_FALSE(stream.open(file, 0, true));
  char byte = 0;
  ASSERT_EQ(stream.read(&byte, 1), 1);
  EXPECT_EQ(byte, 'a');
  // C requires a repositioning call between a read and a write on one file. The test makes none
  // and relies on the stream for it. Append mode puts "c" at the end, although the read had
  // stopped after "a".
  EXPECT_EQ(stream.write("c", 1), 1);
  EXPECT_EQ(stream.read(&byte, 0), 0);  // appending left the position at the end
  // Here the switch goes the other way, from a peek back to writing: "ab" plus "c" plus "d" gives
  // "abcd".
  EXPECT_EQ(stream.write("d", 1), 1);
  EXPECT_FALSE(stream.close());
  EXPECT_EQ(get(file), std::string_view("abcd"));
}

}  // namespace
