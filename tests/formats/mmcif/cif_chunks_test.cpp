// The mmCIF reader's fast paths against its token-by-token form: rows taken
// whole by masks, the rows of the _atom_site loop read on worker threads in
// chunks cut anywhere, and the values of other categories skipped, must give
// the same atoms (every field, every float bit), start entries, model runs,
// status and detail as a read in blocks of one byte, where every value is a
// token of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/mmcif/cif_reader.hpp"
#include "support/gzip_member.hpp"
#include "support/memory_read_at.hpp"
#include "support/piped_stdin.hpp"
#include "support/read_lists.hpp"
#include "support/read_plans.hpp"
#include "support/test_support.hpp"
#include "text/plain_number.hpp"

namespace quelltor {
namespace {

using test::TempFile;

using Read = test::ReadLists;
using test::MemoryReadAt;
using test::SameLists;

ReadOptions Options(unsigned threads, std::size_t chunk_bytes) {
  ReadOptions options;
  options.threads = threads;
  options.chunk_bytes = chunk_bytes;
  return options;
}

Read ReadText(const std::string& bytes, const ReadOptions& options, std::size_t block,
              std::uint64_t fail_at = UINT64_MAX) {
  Read r;
  r.status = ReadCifText(MemoryReadAt(bytes, fail_at), bytes.size(),
                         test::PlainFilePlan(bytes.size(), InputFormat::mmcif, options), r.atoms,
                         r.starts, &r.detail, &r.models, block);
  return r;
}

// Every value a token of its own: no line lies within a block of one byte.
Read TokenByToken(const std::string& bytes, std::uint64_t fail_at = UINT64_MAX) {
  return ReadText(bytes, Options(1, 1), 1, fail_at);
}

std::string Loop(const std::vector<std::string>& columns) {
  std::string out = "loop_\n";
  for (const std::string& c : columns) out += "_atom_site." + c + " \n";
  return out;
}

// The archive's 21 columns, group_PDB first.
const std::vector<std::string> kArchive = {"group_PDB",         "id",
                                           "type_symbol",       "label_atom_id",
                                           "label_alt_id",      "label_comp_id",
                                           "label_asym_id",     "label_entity_id",
                                           "label_seq_id",      "pdbx_PDB_ins_code",
                                           "Cartn_x",           "Cartn_y",
                                           "Cartn_z",           "occupancy",
                                           "B_iso_or_equiv",    "pdbx_formal_charge",
                                           "auth_seq_id",       "auth_comp_id",
                                           "auth_asym_id",      "auth_atom_id",
                                           "pdbx_PDB_model_num"};

// A row in the archive's layout, padded into columns.
std::string ArchiveRow(const char* group, int id, const char* name, const char* comp, int seq,
                       const char* icode, const char* x, const char* y, const char* z,
                       int model = 1) {
  char row[256];
  std::snprintf(row, sizeof row,
                "%-6s %-4d %s %-4s . %-3s A 1 %-3d %s %-8s %-8s %-8s 1.00 9.67  ? %-3d %-3s A "
                "%-4s %d \n",
                group, id, std::string(1, name[0]).c_str(), name, comp, seq, icode, x, y, z, seq,
                comp, name, model);
  return row;
}

// A header as the archive has it before the atoms: items, loops with quoted
// values and text fields, and the _entity category.
const char kHeader[] =
    "data_TEST\n# \n_entry.id   TEST \n# \n_struct.title \n;A title over\nlines; ATOM 1 2 3\n;\n"
    "# \nloop_\n_pdbx_audit_revision_history.ordinal \n"
    "_pdbx_audit_revision_history.data_content_type \n"
    "_pdbx_audit_revision_history.revision_date \n1 'Structure model' 1998-04-15 \n"
    "2 \"Structure model\" 2008-03-03 \n3 'it''s' x \n# \nloop_\n_entity.id \n_entity.type \n"
    "_entity.pdbx_description \n1 polymer 'A chain' \n2 water 'WATER' \n# \n";

struct Text {
  const char* what;
  std::string bytes;
};

std::vector<Text> Texts() {
  std::vector<std::string> rows;
  int id = 0;
  for (int seq = 1; seq <= 4; ++seq) {
    for (const char* name : {"N", "CA", "C", "O"})
      rows.push_back(ArchiveRow("ATOM", ++id, name, "GLY", seq, seq == 3 ? "A" : "?", "-18.822",
                                "46.141", "-0.163", seq > 2 ? 2 : 1));
  }
  rows.push_back(ArchiveRow("HETATM", ++id, "O", "HOH", 9, "?", "1.000", "2.000", "3.000"));
  std::string archive = std::string(kHeader) + Loop(kArchive);
  for (const std::string& r : rows) archive += r;
  archive += "# \nloop_\n_atom_site_anisotrop.id \n1 \n";
  const std::string five = Loop({"group_PDB", "auth_seq_id", "Cartn_x", "Cartn_y", "Cartn_z"});
  const std::string nine =
      Loop({"id", "label_atom_id", "label_comp_id", "label_entity_id", "Cartn_x", "Cartn_y",
            "Cartn_z", "auth_seq_id", "pdbx_PDB_model_num"});
  const std::string entities = "loop_\n_entity.id\n_entity.type\n1 polymer\n2 water\n";
  std::string long_value(5000, '7');
  return {
      {"the archive's layout, with a header, models, insertion codes and a HETATM row", archive},
      {"quoted values and nulls",
       "data_Q\n" +
           Loop({"group_PDB", "auth_atom_id", "auth_comp_id", "auth_seq_id", "pdbx_PDB_ins_code",
                 "Cartn_x", "Cartn_y", "Cartn_z"}) +
           "ATOM N GLY 1 ? 1.000 2.000 3.000\nATOM \"O5'\" DA 1 ? 1.5 2 3\n"
           "'ATOM' 'C A' \"GLY\" '2' . ? -0.000 1e2\nATOM . ? ? ? 1 2 .\n"
           "ATOM '' 'x y' . 'B' 12.5 -1.234567890123456789 +.5\nHETATM x y 1 ? 1 2 3\n"
           "ATOM $1 %2 &3 ? 1 2 3\nATOM N GLY 3 ? 1 2 3\n"},
      {"rows across lines, rows sharing a line, a text field and a comment inside the loop",
       "data_S\n" + five +
           "ATOM 1 1 2 3\nATOM 2 1\n 2 3\nATOM 3 1 2 3 ATOM 4 1 2 3\n# a comment\n\n   \t\n"
           "ATOM 5 1 2\n;3\n;\nATOM 6 1 2 3 # after\nATOM 7 1 2 3\nATOM 8 4 5 6\n"},
      {"CR LF line ends, and a CR alone", "data_C\r\n" + five +
                                              "ATOM 1 1 2 3\r\nATOM 2 1 2 3\r\nATOM 3 1 2 3\r"
                                              "ATOM 4 1 2 3\r\nATOM 5 1 2 3 \r\n#\r\n"},
      {"a value missing inside the loop",
       "data_M\n" + five + "ATOM 1 1 2 3\nATOM 2 1 2 3\nATOM 3 1 2\nATOM 4 1 2 3\nATOM 5 1 2 3\n"},
      {"a number where group_PDB belongs, on a row of its own",
       "data_U\n" + five + "ATOM 1 1 2 3\nATOM 2 1 2 3\nATOM 3 1 2 3\n7 4 1 2 3\nATOM 5 1 2 3\n"},
      {"a value too many inside the loop",
       "data_E\n" + five + "ATOM 1 1 2 3\nATOM 2 1 2 3 4\nATOM 3 1 2 3\nATOM 4 1 2 3\n"},
      {"a row short of values at the end of the loop",
       "data_R\n" + five + "ATOM 1 1 2 3\nATOM 2 1 2 3\nATOM 3 1 2 3\nATOM 4 1\n_next.item 1\n"},
      {"a row short of values at the end of the file, which has no line feed",
       "data_F\n" + five + "ATOM 1 1 2 3\nATOM 2 1 2 3\nATOM 3 1 2 3\nATOM 4 1 2"},
      {"the last row without a line feed", "data_L\n" + five + "ATOM 1 1 2 3\nATOM 2 4 5 6"},
      {"a quote left open in the loop",
       "data_O\n" + five + "ATOM 1 1 2 3\nATOM 2 1 2 3\nATOM 3 'x 2 3\nATOM 4 1 2 3\n"},
      {"a text field left open in the loop",
       "data_T\n" + five + "ATOM 1 1 2 3\nATOM 2 1 2 3\nATOM 3 1 2\n;3\nATOM 4 1 2 3\n"},
      {"lines longer than a mask or a chunk's tail",
       "data_W\n" + five + "ATOM 1 1 2 3\nATOM 2 1 2 " + std::string(300, '0') +
           "3\nATOM 3 1 2 3\n" + "ATOM 4 1 2 " + long_value + "\nATOM 5 1 2 3\nATOM 6 1 2 3\n"},
      {"the loop ended by a reserved word, tags and loops after it",
       "data_D\n" + five + "ATOM 1 1 2 3\nATOM 2 1 2 3\nloop_\n_x.y\n1\nATOM 3 1 2 3\n"},
      {"the first row on the line of the last tag",
       "data_G\nloop_\n_atom_site.group_PDB\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
       "_atom_site.Cartn_z ATOM 1 2 3\nATOM 4 5 6\nATOM 7 8 9\n"},
      {"without group_PDB: entities, water, and model numbers of every kind",
       "data_N\n" + entities + nine +
           "1 N ALA 1 1 2 3 1 1\n2 CA ALA 1 1 2 3 1 1\n3 O HOH 2 1 2 3 2 1\n4 N GLY 1 1 2 3 2 2\n"
           "5 N MSE 1 1 2 3 3 2\n6 N GLY ? 1 2 3 4 ?\n7 N GLY 1 1 2 3 5 x\n8 N gly 1 1 2 3 6 7\n"},
      {"without group_PDB, a slip after rows that share a line",
       "data_P\n" + entities + nine +
           "1 N ALA 1 1 2 3 1 1\n2 CA ALA 1 1 2 3 1 1 3 C ALA 1 1 2 3 1 1\n"
           "4 N GLY 1 1 2 3 2 1\n5 N GLY 1 1 2 3 2\n6 N GLY 1 1 2 3 3 1\n7 N GLY 1 1 2 3 4 1\n"},
      {"without group_PDB, a row across two lines, then a slip that the end shows",
       "data_V\n" + entities + nine +
           "1 N ALA 1 1 2 3 1 1\n2 N ALA 1 1 2 3 2 1\n3 N ALA 1 1 2 3 3 1\n4 O HOH 2 1 2 3 4 1\n"
           "5 N GLY 1 1 2\n3 5 1\n6 N GLY 1 1 2 3 6\n7 N GLY 1 1 2 3 7 1\n8 N GLY 1 1 2 3 8 1\n"},
      {"without group_PDB, label_comp_id alone names and decides",
       "data_K\n" +
           Loop({"label_comp_id", "label_entity_id", "Cartn_x", "Cartn_y", "Cartn_z",
                 "label_seq_id"}) +
           "ALA 1 1 2 3 1\nHOH 1 1 2 3 2\nGLY 1 1 2 3 3\nGLY 2 1 2 3 4\n"},
      {"no _atom_site loop", "data_X\n_cell.a 5\nloop_\n_x.a\n_x.b\n1 2\n3 4\n"},
  };
}

TEST(cif_chunks, whole_rows_and_threads_give_the_token_by_token_read) {
  for (const Text& text : Texts()) {
    const Read want = TokenByToken(text.bytes);
    // The same on one thread with rows taken whole, and through a file.
    EXPECT_TRUE(SameLists(want, ReadText(text.bytes, Options(1, 1), CifTokenizer::kDefaultBlock)))
        << text.what;
    {
      const TempFile file(text.bytes);
      ByteSource source;
      ASSERT_TRUE(source.open(file.path()));
      Read whole;
      whole.status = ReadCifAtoms(source, 1, whole.atoms, whole.starts, &whole.detail,
                                  CifTokenizer::kDefaultBlock, &whole.models);
      EXPECT_TRUE(SameLists(want, whole)) << text.what << ", from a file";
    }
    // Chunks of a byte to more than the loop, blocks of a few bytes to a
    // whole block.
    for (const std::size_t chunk : {1, 2, 3, 5, 8, 13, 31, 64, 100, 257, 4096}) {
      for (const unsigned threads : {2u, 5u}) {
        for (const std::size_t block : {std::size_t{7}, CifTokenizer::kDefaultBlock}) {
          EXPECT_TRUE(SameLists(want, ReadText(text.bytes, Options(threads, chunk), block)))
              << text.what << ", chunks of " << chunk << ", " << threads << " threads, block "
              << block;
        }
      }
    }
  }
}

TEST(cif_chunks, a_read_failure_midway_gives_what_the_token_by_token_read_gives) {
  // The failure in the header, in the rows (inside a line or at its end) or
  // after the loop: the rows before it are kept, with no reason given.
  const std::vector<Text> texts = Texts();
  for (const std::size_t t : {std::size_t{0}, std::size_t{2}, std::size_t{16}}) {
    const Text& text = texts[t];
    for (std::uint64_t fail_at = 0; fail_at <= text.bytes.size(); ++fail_at) {
      const Read want = TokenByToken(text.bytes, fail_at);
      const std::size_t chunks[] = {1, 7, 40, 120};
      EXPECT_TRUE(SameLists(want, ReadText(text.bytes, Options(3, chunks[fail_at % 4]),
                                           CifTokenizer::kDefaultBlock, fail_at)))
          << text.what << ", failure at " << fail_at;
    }
  }
}

TEST(cif_chunks, random_rows_give_the_token_by_token_read) {
  // Rows of random values in random forms: bare, quoted, null, long, split
  // over lines, with CR LF or LF; padded or not.
  std::mt19937 rng(11);
  const std::vector<std::string> numbers = {"1.000", "-18.822", "-0.000", "9999.999", "1e2",
                                            "12",    "-7.25",   ".5",     "+1.250",   "0.1234"};
  const std::vector<std::string> names = {"N", "CA", "O5'", "C A", "OXT", "?", ".", "x_y"};
  auto value = [&](const std::string& v) -> std::string {
    switch (rng() % 6) {
      case 0:
        return v.find('\'') == std::string::npos ? "'" + v + "'" : v;
      case 1:
        return v.find('"') == std::string::npos ? "\"" + v + "\"" : v;
      default:
        return v.find(' ') == std::string::npos ? v : "'" + v + "'";
    }
  };
  for (int round = 0; round < 40; ++round) {
    const char* line_end = rng() % 3 == 0 ? "\r\n" : "\n";
    std::string text = std::string("data_R") + line_end + "loop_" + line_end;
    for (const char* c : {"group_PDB", "auth_atom_id", "Cartn_x", "Cartn_y", "Cartn_z",
                          "auth_seq_id", "pdbx_PDB_ins_code", "pdbx_PDB_model_num"})
      text += std::string("_atom_site.") + c + line_end;
    int seq = 1;
    const int rows = 20 + static_cast<int>(rng() % 40);
    for (int k = 0; k < rows; ++k) {
      if (rng() % 3 == 0) seq += 1;
      const std::string group = rng() % 7 == 0 ? "HETATM" : "ATOM";
      std::vector<std::string> values = {rng() % 9 == 0 ? value(group) : group,
                                         value(names[rng() % names.size()]),
                                         value(numbers[rng() % numbers.size()]),
                                         value(numbers[rng() % numbers.size()]),
                                         value(numbers[rng() % numbers.size()]),
                                         value(std::to_string(seq)),
                                         rng() % 4 == 0 ? "A" : "?",
                                         std::to_string(1 + k / 15)};
      std::string row;
      for (std::size_t v = 0; v < values.size(); ++v) {
        if (v > 0) row += rng() % 25 == 0 ? line_end : std::string(1 + rng() % 3, ' ');
        row += values[v];
      }
      text += row + line_end;
    }
    const Read want = TokenByToken(text);
    ASSERT_EQ(want.status, ReadStatus::ok) << want.detail << "\n" << text;
    for (const std::size_t chunk : {1, 9, 64}) {
      EXPECT_TRUE(SameLists(want, ReadText(text, Options(4, chunk), CifTokenizer::kDefaultBlock)))
          << "round " << round << ", chunks of " << chunk;
    }
  }
}

TEST(cif_chunks, records_are_appended_to_what_the_lists_hold) {
  const std::string text = Texts()[0].bytes;
  const auto prefilled = test::PrefilledLists;
  Read want = prefilled();
  want.status = ReadCifText(MemoryReadAt(text), text.size(),
                            test::PlainFilePlan(text.size(), InputFormat::mmcif, Options(1, 1)),
                            want.atoms, want.starts, &want.detail, &want.models, 1);
  // Start entries and model runs count only this call's records; the first
  // model run of this call starts at its atom 0, model 1.
  ASSERT_EQ(want.atoms.size(), 18u);
  EXPECT_EQ(want.models, (ModelRuns{{1, 5}, {0, 1}, {8, 2}}));
  for (const std::size_t chunk : {1, 50}) {
    Read got = prefilled();
    got.status =
        ReadCifText(MemoryReadAt(text), text.size(),
                    test::PlainFilePlan(text.size(), InputFormat::mmcif, Options(3, chunk)),
                    got.atoms, got.starts, &got.detail, &got.models);
    EXPECT_TRUE(SameLists(want, got)) << chunk;
  }
}

TEST(cif_chunks, the_entry_fixture_read_on_threads_gives_the_one_thread_lists) {
  // 1UBQ as the archive has it, through ReadStructure: chunks of a few lines
  // to a few kilobytes of its 85 KB.
  const std::string path = std::string(QUELLTOR_TEST_DATA) + "/1ubq.cif";
  Read want;
  want.status = ReadStructure(path.c_str(), want.atoms, want.starts, &want.detail, &want.models,
                              Options(1, 1));
  ASSERT_EQ(want.status, ReadStatus::ok);
  ASSERT_EQ(want.atoms.size(), 602u);
  for (const std::size_t chunk : {97, 1000, 4096, 30000}) {
    Read got;
    got.status = ReadStructure(path.c_str(), got.atoms, got.starts, &got.detail, &got.models,
                               Options(4, chunk));
    EXPECT_TRUE(SameLists(want, got)) << "chunks of " << chunk;
  }
}

TEST(cif_chunks, the_archive_coordinate_form_converts_as_strtod_does) {
  // Signs, zero to four digits before the point, and three after: the exact
  // fast path takes all of them, and gives (float)strtod bit for bit.
  std::mt19937 rng(17);
  int taken = 0;
  for (int k = 0; k < 200000; ++k) {
    std::string text;
    const unsigned sign = rng() % 3;
    if (sign == 1) text += '-';
    if (sign == 2) text += '+';
    const int digits = static_cast<int>(rng() % 5);
    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + rng() % 10);
    text += '.';
    for (int d = 0; d < 3; ++d) text += static_cast<char>('0' + rng() % 10);
    float fast = 0;
    if (text.size() > 8) {
      EXPECT_FALSE(ParseThousandths(text, fast)) << text;
      continue;
    }
    ASSERT_TRUE(ParseThousandths(text, fast)) << text;
    ++taken;
    EXPECT_EQ(test::bits(fast), test::bits(static_cast<float>(std::strtod(text.c_str(), nullptr))))
        << text;
  }
  EXPECT_GT(taken, 150000);
  // Other forms are left to the exact general paths.
  for (const char* other : {"1.23", "1.2345", "1,234", "12.3.4", "-", ".", "- 1.234", "1.23 ",
                            " 1.234", "1.2a4", "--1.234", "1e2.000", "0x1.000"}) {
    float value = 0;
    EXPECT_FALSE(ParseThousandths(other, value)) << other;
  }
}

// ReadStructure on the input at `path`: on one thread, or on `threads` with
// chunks of `chunk` bytes.
Read ReadFile(const char* path, unsigned threads, std::size_t chunk) {
  Read r;
  r.status = ReadStructure(path, r.atoms, r.starts, &r.detail, &r.models, Options(threads, chunk));
  return r;
}

TEST(cif_stream, gzip_and_piped_text_give_the_one_thread_lists) {
  // The rows go to chunks cut from the text as it is inflated or comes out
  // of the pipe: its size given by the gzip trailer, too small (a last
  // member of two bytes gives it), or unknown (a pipe).
  for (const Text& text : Texts()) {
    const TempFile plain(text.bytes);
    const Read want = ReadFile(plain.path(), 1, 1);
    const std::size_t split = text.bytes.size() < 2 ? 0 : text.bytes.size() - 2;
    const TempFile one_member(test::gzip_member(text.bytes));
    const TempFile short_hint(test::gzip_member(text.bytes.substr(0, split), 0) +
                              test::gzip_member(text.bytes.substr(split)));
    for (const std::size_t chunk : {1, 7, 50}) {
      for (const TempFile* gz : {&one_member, &short_hint}) {
        const unsigned threads = gz == &one_member ? 2 : 4;
        EXPECT_TRUE(SameLists(want, ReadFile(gz->path(), threads, chunk)))
            << text.what << ", gzip, chunks of " << chunk << ", threads " << threads;
      }
    }
    for (const std::string& input : {text.bytes, test::gzip_member(text.bytes)}) {
      for (const std::size_t chunk : {1, 20}) {
        test::with_piped_stdin(
            input,
            [&] {
              EXPECT_TRUE(SameLists(want, ReadFile("-", 3, chunk)))
                  << text.what << ", through a pipe, chunks of " << chunk;
            },
            std::chrono::milliseconds(1));
      }
    }
  }
}

TEST(cif_stream, a_damaged_gzip_gives_what_the_one_thread_read_gives) {
  // A loop of many rows, stored and compressed, cut short every few bytes
  // or with a byte changed: the same records before the damage, the same
  // status and detail.
  std::string text = std::string(kHeader) + Loop(kArchive);
  for (int id = 1; id <= 60; ++id)
    text += ArchiveRow(id % 9 == 0 ? "HETATM" : "ATOM", id, id % 2 ? "CA" : "N", "GLY", 1 + id / 4,
                       id % 13 == 0 ? "B" : "?", "-18.822", "46.141", "-0.163", 1 + id / 30);
  text += "# \nloop_\n_atom_site_anisotrop.id \n1 \n";
  for (const int level : {0, 6}) {
    const std::string file = test::gzip_member(text, level);
    std::vector<std::string> damaged;
    for (std::size_t cut = 10; cut < file.size(); cut += level == 0 ? 11 : 3)
      damaged.push_back(file.substr(0, cut));
    for (std::size_t at = 10; at < file.size(); at += file.size() / 30) {
      damaged.push_back(file);
      damaged.back()[at] = static_cast<char>(damaged.back()[at] ^ 0x04);
    }
    for (std::size_t k = 0; k < damaged.size(); ++k) {
      const TempFile temp(damaged[k]);
      const Read want = ReadFile(temp.path(), 1, 1);
      const std::size_t chunk = 1 + k % 40;
      EXPECT_TRUE(SameLists(want, ReadFile(temp.path(), 2 + k % 3, chunk)))
          << "level " << level << ", damaged form " << k << ", chunks of " << chunk;
    }
  }
}

}  // namespace
}  // namespace quelltor
