// gzip inflated ahead on a thread of its own (ReadAhead): against the same
// source on the calling thread, which is the reference, on the fixtures and
// on made and damaged files; a reader that stops early; standard input
// through a pipe; when the thread starts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <quelltor/structure/pdb.hpp>

#include "input/byte_source.hpp"
#include "support/gzip_member.hpp"
#include "support/piped_stdin.hpp"
#include "support/test_support.hpp"

namespace quelltor {
namespace {

using test::gzip_member;
using test::random_text;
using test::TempFile;
using test::with_piped_stdin;

// A thread starts only where the process may use two processors.
bool CanReadAhead() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) >= 2;
}

ReadAhead OneThread() { return ReadAhead{}; }

// A thread from the first byte, with a ring and steps drawn from `rng`:
// mostly tiny ones, so that the ring wraps around many times.
ReadAhead Forced(std::mt19937& rng) {
  ReadAhead r;
  r.enabled = true;
  r.file_bytes = 0;
  r.text_bytes = 0;
  r.ring_bytes = rng() % 4 == 0 ? 1 + rng() % 300'000 : 1 + rng() % 3000;
  r.step_bytes = 1 + rng() % r.ring_bytes;
  return r;
}

struct Drained {
  std::string bytes;
  bool failed = false;
  bool ahead = false;
  bool operator==(const Drained& o) const { return bytes == o.bytes && failed == o.failed; }
};

std::ostream& operator<<(std::ostream& os, const Drained& d) {
  return os << d.bytes.size() << " bytes" << (d.failed ? ", failed" : "");
}

// Everything `source` hands out, in reads of sizes drawn from `seed`
// (from 1 byte to more than a reader's block), with a peek now and then.
Drained DrainSource(ByteSource& source, unsigned seed) {
  std::mt19937 rng(seed);
  Drained d;
  std::vector<char> buffer(300'000);
  std::vector<std::pair<std::size_t, std::string>> peeked;
  for (;;) {
    if (rng() % 8 == 0) peeked.emplace_back(d.bytes.size(), source.peek(1 + rng() % 5000));
    const unsigned kind = rng() % 3;
    const std::size_t size = kind == 0   ? 1 + rng() % 16
                             : kind == 1 ? 1 + rng() % 5000
                                         : 1 + rng() % buffer.size();
    const std::size_t n = source.read(buffer.data(), size);
    if (n == 0) break;
    d.bytes.append(buffer.data(), n);
  }
  d.failed = source.failed();
  d.ahead = source.reading_ahead();
  // What peek() showed came again from read().
  for (const auto& [at, bytes] : peeked)
    if (d.bytes.compare(at, bytes.size(), bytes) != 0) d.bytes += "<peek differs>";
  return d;
}

Drained Drain(const std::string& path, const ReadAhead& read_ahead, unsigned seed) {
  ByteSource source(read_ahead);
  if (!source.open(path.c_str())) std::abort();
  return DrainSource(source, seed);
}

// A file of 1 to 4 members (empty ones too), now and then followed by zero
// padding or by garbage.
std::string MadeFile(std::mt19937& rng) {
  const std::string text = random_text(rng, rng() % 3 == 0 ? rng() % 2000 : rng() % 400'000);
  std::vector<std::size_t> cuts = {0, text.size()};
  for (unsigned k = rng() % 4; k > 0; --k) cuts.push_back(text.empty() ? 0 : rng() % text.size());
  std::sort(cuts.begin(), cuts.end());
  std::string file;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
    file += gzip_member(text.substr(cuts[i], cuts[i + 1] - cuts[i]), static_cast<int>(rng() % 10));
  if (rng() % 5 == 0) file += std::string(1 + rng() % 200'000, '\0');
  if (rng() % 6 == 0) file += "garbage";
  return file;
}

// `file` cut short, with a bit flipped, or with its trailer's CRC or length
// changed.
std::vector<std::string> Damaged(std::mt19937& rng, const std::string& file, std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < count; ++k) {
    std::string d = file;
    switch (rng() % 3) {
      case 0:
        d.resize(2 + rng() % (file.size() - 2));
        break;
      case 1: {
        const std::size_t pos = 10 + rng() % (file.size() - 10);
        d[pos] = static_cast<char>(d[pos] ^ (1 << (rng() % 8)));
        break;
      }
      default:
        d[file.size() - 1 - rng() % 8] ^= 1;
    }
    out.push_back(d);
  }
  return out;
}

// The read-ahead source hands out what the one-thread source hands out, and
// fails where it fails, whatever the ring, the steps and the read sizes.
void ExpectSameAsOneThread(const std::string& file, std::mt19937& rng, const std::string& what) {
  TempFile temp(file);
  const Drained want = Drain(temp.path(), OneThread(), 1);
  const ReadAhead read_ahead = Forced(rng);
  const Drained got = Drain(temp.path(), read_ahead, static_cast<unsigned>(rng()));
  ASSERT_EQ(got, want) << what << ", ring " << read_ahead.ring_bytes << ", steps "
                       << read_ahead.step_bytes;
  if (CanReadAhead()) {
    ASSERT_TRUE(got.ahead) << what;
  }
  ASSERT_FALSE(want.ahead);
}

TEST(read_ahead, same_as_one_thread_on_the_fixtures_whole_and_damaged) {
  const std::vector<std::string> paths = test::gzip_fixture_paths();
  ASSERT_GE(paths.size(), 6u);
  std::mt19937 rng(21);
  for (const std::string& path : paths) {
    const std::string file = test::file_bytes(path);
    ExpectSameAsOneThread(file, rng, path);
    for (const std::string& damaged : Damaged(rng, file, 12))
      ExpectSameAsOneThread(damaged, rng, path + ", damaged");
  }
}

TEST(read_ahead, same_as_one_thread_on_made_and_damaged_files) {
  std::mt19937 rng(22);
  for (int round = 0; round < 16; ++round) {
    const std::string file = MadeFile(rng);
    ExpectSameAsOneThread(file, rng, "round " + std::to_string(round));
    for (const std::string& damaged : Damaged(rng, file, 6))
      ExpectSameAsOneThread(damaged, rng, "damaged, round " + std::to_string(round));
  }
}

TEST(read_ahead, a_reader_that_stops_early_leaves_cleanly) {
  // The thread is stopped while it waits for room in a full ring, while it
  // inflates a long step, or before it got the decoder; what was read is
  // the text's start. (The sanitizers watch the shutdown.)
  std::mt19937 rng(23);
  const std::string text = random_text(rng, 3'000'000);
  TempFile file(gzip_member(text, 1));
  struct Case {
    std::size_t ring, step, read;
  };
  const std::vector<Case> cases = {
      {4096, 1024, 1}, {4096, 4096, 100'000}, {1 << 20, 1 << 20, 10}, {1 << 18, 1 << 15, 0}};
  for (const Case& c : cases) {
    ReadAhead read_ahead;
    read_ahead.enabled = true;
    read_ahead.file_bytes = 0;
    read_ahead.ring_bytes = c.ring;
    read_ahead.step_bytes = c.step;
    ByteSource source(read_ahead);
    ASSERT_TRUE(source.open(file.path()));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the thread waits for the decoder
    std::string got(c.read, '\0');
    std::size_t have = 0;
    while (have < c.read) {
      const std::size_t n = source.read(got.data() + have, c.read - have);
      ASSERT_GT(n, 0u);
      have += n;
    }
    // Time for the thread to fill the ring, or to get deep into a step.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(got, text.substr(0, c.read)) << "ring " << c.ring;
  }
  // Reopening stops the thread of the first file.
  ReadAhead read_ahead;
  read_ahead.enabled = true;
  read_ahead.file_bytes = 0;
  read_ahead.ring_bytes = 8192;
  ByteSource source(read_ahead);
  ASSERT_TRUE(source.open(file.path()));
  char c;
  ASSERT_EQ(source.read(&c, 1), 1u);
  TempFile second(gzip_member("ATOM\n"));
  ASSERT_TRUE(source.open(second.path()));
  EXPECT_EQ(Drain(second.path(), OneThread(), 1).bytes, "ATOM\n");
  EXPECT_EQ(DrainSource(source, 2).bytes, "ATOM\n");
}

TEST(read_ahead, standard_input_through_a_pipe) {
  std::mt19937 rng(24);
  const std::string text = random_text(rng, 700'000);
  const std::string file = gzip_member(text.substr(0, 300'000)) + gzip_member(text.substr(300'000));
  for (const std::string& input : {file, file.substr(0, file.size() - 1000), file + "x"}) {
    TempFile temp(input);
    const Drained want = Drain(temp.path(), OneThread(), 1);
    with_piped_stdin(input, [&] {
      ReadAhead read_ahead;
      read_ahead.enabled = true;
      read_ahead.text_bytes = 100'000;  // a pipe has no size: the thread comes after this
      read_ahead.ring_bytes = 50'000;
      ByteSource source(read_ahead);
      ASSERT_TRUE(source.open("-"));
      // A pipe may hand out less than a read asks for.
      std::string start(60'000, '\0');
      for (std::size_t have = 0; have < start.size();) {
        const std::size_t n = source.read(start.data() + have, start.size() - have);
        ASSERT_GT(n, 0u);
        have += n;
      }
      EXPECT_FALSE(source.reading_ahead());
      Drained got = DrainSource(source, 3);
      got.bytes.insert(0, start);
      EXPECT_EQ(got, want);
      EXPECT_EQ(got.ahead, CanReadAhead());
    });
  }
}

TEST(read_ahead, stops_while_waiting_for_a_pipe) {
  // The writer stalls after the first member and half the second; the
  // reader takes the first member's text and stops while the thread waits
  // for the pipe. Stopping must not wait for the writer.
  std::mt19937 rng(25);
  const std::string first = random_text(rng, 400'000);
  const std::string second = gzip_member(random_text(rng, 400'000));
  const std::string head = gzip_member(first) + second.substr(0, second.size() / 2);
  // The writer keeps its end open: the pipe stalls rather than ends.
  test::PipedStdin pipe;
  std::thread writer([fd = pipe.write_end(), &head] {
    for (std::size_t at = 0; at < head.size();) {
      const ssize_t n = ::write(fd, head.data() + at, head.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
  });
  {
    ReadAhead read_ahead;
    read_ahead.enabled = true;
    read_ahead.text_bytes = 1;
    read_ahead.ring_bytes = std::size_t{4} << 20;  // room for all the writer writes
    ByteSource source(read_ahead);
    ASSERT_TRUE(source.open("-"));
    std::string got(first.size(), '\0');
    for (std::size_t have = 0; have < got.size();) {
      const std::size_t n = source.read(got.data() + have, got.size() - have);
      ASSERT_GT(n, 0u);
      have += n;
    }
    EXPECT_EQ(got, first);
    EXPECT_EQ(source.reading_ahead(), CanReadAhead());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the thread now waits
    const auto before = std::chrono::steady_clock::now();
    source.open("/dev/null");
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  }
  // Without the thread, bytes may be left in the pipe: closing its read end
  // ends a writer that waits for room.
  pipe.restore();
  writer.join();
  ::close(pipe.write_end());
}

TEST(read_ahead, when_the_thread_starts) {
  if (!CanReadAhead()) GTEST_SKIP() << "one processor";
  std::mt19937 rng(26);
  const std::string text = random_text(rng, 600'000);
  std::string lines;  // compresses some hundred times
  while (lines.size() < 2'000'000)
    lines += "ATOM      1  N   ALA A   1      11.104   6.134  -6.504\n";
  ReadAhead on;
  on.enabled = true;
  ReadAhead low_text = on;
  low_text.text_bytes = 1000;
  struct Case {
    const char* what;
    std::string text;
    bool gzip;
    ReadAhead read_ahead;
    bool at_open;  // a thread right after open()
    bool at_end;   // a thread once all is read
  };
  const std::vector<Case> cases = {
      {"large gzip file", text, true, on, true, true},
      {"large gzip file, one thread", text, true, OneThread(), false, false},
      {"small gzip file", text.substr(0, 5000), true, on, false, false},
      {"small gzip file, much text", lines, true, low_text, false, true},
      {"plain text", text, false, on, false, false},
  };
  for (const Case& c : cases) {
    const std::string bytes = c.gzip ? gzip_member(c.text, 1) : c.text;
    // The sizes are on the side of the threshold that the case is about.
    if (c.gzip && c.read_ahead.enabled) {
      ASSERT_EQ(bytes.size() >= c.read_ahead.file_bytes, c.at_open) << c.what;
    }
    TempFile file(bytes);
    ByteSource source(c.read_ahead);
    ASSERT_TRUE(source.open(file.path()));
    EXPECT_EQ(source.reading_ahead(), c.at_open) << c.what;
    const Drained d = DrainSource(source, 4);
    EXPECT_EQ(d.bytes, c.text) << c.what;
    EXPECT_EQ(d.ahead, c.at_end) << c.what;
  }
}

TEST(pdb_reader, threads_one_reads_gzip_as_the_read_ahead_does) {
  // A gzip file large enough for the thread (1crn's records many times over,
  // with other coordinates), whole and cut: the same lists and status with
  // QUELLTOR_THREADS=1's setting as with the default.
  const std::string path = std::string(QUELLTOR_TEST_DATA) + "/1crn.pdb";
  std::vector<std::string> atoms;
  std::istringstream lines(test::file_bytes(path));
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, 6, "ATOM  ") == 0) atoms.push_back(line);
  std::mt19937 rng(27);
  std::string text;
  for (int copy = 0; copy < 40; ++copy)
    for (std::string line : atoms) {
      for (int column : {30, 38, 46}) {  // the last three digits of x, y, z
        line[column + 5] = static_cast<char>('0' + rng() % 10);
        line[column + 6] = static_cast<char>('0' + rng() % 10);
        line[column + 7] = static_cast<char>('0' + rng() % 10);
      }
      text += line + "\n";
    }
  const std::string whole = gzip_member(text, 9);
  ASSERT_GE(whole.size(), ReadAhead{}.file_bytes);
  for (const std::string& file : {whole, whole.substr(0, whole.size() * 2 / 3)}) {
    TempFile gz(file);
    struct Read {
      ReadStatus status;
      AtomList atoms;
      ResidueStarts starts;
    } one, ahead;
    ReadOptions threads_one;
    threads_one.threads = 1;
    one.status = ReadStructure(gz.path(), one.atoms, one.starts, nullptr, nullptr, threads_one);
    ahead.status = ReadStructure(gz.path(), ahead.atoms, ahead.starts);
    EXPECT_EQ(ahead.status, one.status);
    EXPECT_EQ(ahead.starts, one.starts);
    ASSERT_EQ(ahead.atoms.size(), one.atoms.size());
    ASSERT_GT(one.atoms.size(), atoms.size());
    for (std::size_t i = 0; i < one.atoms.size(); ++i) {
      ASSERT_EQ(ahead.atoms[i].atomName, one.atoms[i].atomName) << i;
      ASSERT_EQ(ahead.atoms[i].coord, one.atoms[i].coord) << i;
    }
  }
}

}  // namespace
}  // namespace quelltor
