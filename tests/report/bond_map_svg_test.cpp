#include "report/bond_map_svg.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <quelltor/analysis.hpp>

#include "report/xml_text.hpp"

namespace quelltor {
namespace {

struct ResidueSpec {
  char chain;
  std::int32_t seq;
  std::int32_t model;
};

// Four backbone records per residue; the picture reads only identities, so
// the coordinates do not matter.
Analysis Structure(const std::vector<ResidueSpec>& residues,
                   const std::vector<std::pair<int, int>>& donor_acceptor) {
  Analysis analysis;
  for (const ResidueSpec& spec : residues) {
    analysis.starts.push_back(static_cast<std::int32_t>(analysis.atoms.size()));
    for (const char* name : {"N", "CA", "C", "O"}) {
      NoteModel(analysis.models, analysis.atoms.size(), spec.model);
      ResUnit atom;
      atom.chainID = spec.chain;
      atom.resSeq = spec.seq;
      atom.coord = {0, 0, 0};
      atom.atomName = name;
      atom.resName = "ALA";
      analysis.atoms.push_back(atom);
    }
  }
  for (const auto& [donor, acceptor] : donor_acceptor)
    analysis.bonds.push_back({donor, residues[static_cast<std::size_t>(donor)].seq, acceptor,
                              residues[static_cast<std::size_t>(acceptor)].seq});
  return analysis;
}

std::vector<ResidueSpec> Chain(char chain, int count, std::int32_t model = 1) {
  std::vector<ResidueSpec> residues;
  for (int k = 1; k <= count; ++k) residues.push_back({chain, k, model});
  return residues;
}

std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    found.push_back((*it)[1].str());
  return found;
}

// The body of the group of marks of one kind.
std::string MarkGroup(const std::string& svg, const std::string& kind) {
  const std::size_t begin = svg.find("<g class=\"" + kind + "\"");
  if (begin == std::string::npos) return "";
  return svg.substr(begin, svg.find("</g>", begin) - begin);
}

TEST(bond_map_svg, marks_sit_at_donor_and_acceptor_in_the_group_of_their_kind) {
  // Kinds by hand from donor - acceptor: 4 alpha, 3 three-ten, else other,
  // either direction and across the chains.
  const Analysis analysis = Structure(
      [] {
        auto r = Chain('A', 10);
        auto b = Chain('B', 10);
        r.insert(r.end(), b.begin(), b.end());
        return r;
      }(),
      {{5, 1}, {6, 2}, {9, 6}, {2, 6}, {4, 2}, {15, 11}, {1, 18}, {14, 17}});
  const std::string svg = BondMapSvg(analysis, "x.pdb");
  const std::string use = "<use xlink:href=\"#[a-z]\" x=\"(\\d+)\" y=\"(\\d+)\"/>";
  const auto points = [&](const std::string& kind) {
    std::vector<std::string> found;
    const std::string group = MarkGroup(svg, kind);
    const std::regex re(use);
    for (auto it = std::sregex_iterator(group.begin(), group.end(), re);
         it != std::sregex_iterator(); ++it)
      found.push_back((*it)[1].str() + "," + (*it)[2].str());
    return found;
  };
  EXPECT_EQ(points("alpha"), (std::vector<std::string>{"5,1", "6,2", "15,11"}));
  EXPECT_EQ(points("three-ten"), (std::vector<std::string>{"9,6"}));
  EXPECT_EQ(points("other"), (std::vector<std::string>{"2,6", "4,2", "1,18", "14,17"}));
  EXPECT_NE(svg.find("8 bonds: 3 &#x3B1;-helix, 1 3&#x2081;&#x2080;, 4 other"), std::string::npos);
}

TEST(bond_map_svg, boundaries_where_chain_or_model_changes) {
  // A A | B B | A (chain back to A) || A A of model 2 (model and chain
  // change at once: one model boundary) || B of model 3, same chain as
  // before the model change.
  const std::vector<ResidueSpec> residues = {{'A', 1, 1}, {'A', 2, 1}, {'B', 1, 1}, {'B', 2, 1},
                                             {'A', 3, 1}, {'A', 1, 2}, {'A', 2, 2}, {'B', 1, 3}};
  const std::string svg = BondMapSvg(Structure(residues, {}), "x.pdb");
  EXPECT_EQ(Matches(svg, "class=\"chain-boundary\" data-residue=\"(\\d+)\""),
            (std::vector<std::string>{"2", "4"}));
  EXPECT_EQ(Matches(svg, "class=\"model-boundary\" data-residue=\"(\\d+)\""),
            (std::vector<std::string>{"5", "7"}));
  EXPECT_NE(svg.find("8 residues, 2 chains, 3 models"), std::string::npos);
  EXPECT_NE(svg.find(">no hydrogen bonds<"), std::string::npos);
}

TEST(bond_map_svg, chain_identifiers_of_any_byte_stay_xml) {
  // A blank chain shows as the open box U+2423; a control byte in caret
  // notation; a byte >= 0x80 as its Latin-1 character.
  auto residues = Chain(' ', 40);
  for (const char chain : {'\x01', '\xE9', '<'}) {
    const auto more = Chain(chain, 40);
    residues.insert(residues.end(), more.begin(), more.end());
  }
  const std::string svg = BondMapSvg(Structure(residues, {{5, 1}}), "x.pdb");
  const std::string chains = svg.substr(svg.find("<g class=\"chains\""));
  EXPECT_NE(chains.find(">&#x2423;</text>"), std::string::npos);
  EXPECT_NE(chains.find(">^A</text>"), std::string::npos);
  EXPECT_NE(chains.find(">&#xE9;</text>"), std::string::npos);
  EXPECT_NE(chains.find(">&lt;</text>"), std::string::npos);
  for (const char c : svg) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
}

// Mark edge and plot side in pixels, from the symbol and the marks' scale.
struct Drawn {
  double mark;
  double cell;
  double side;
};

Drawn Measure(const std::string& svg) {
  std::smatch m;
  Drawn drawn{};
  std::regex_search(svg, m,
                    std::regex("<rect id=\"a\" x=\"[-0-9.]+\" y=\"[-0-9.]+\" width=\"([0-9.]+)\""));
  const double width = std::stod(m[1].str());
  std::regex_search(
      svg, m, std::regex("class=\"marks\" transform=\"translate\\([0-9. ]+\\) scale\\(([0-9.]+) "));
  drawn.cell = std::stod(m[1].str());
  drawn.mark = width * drawn.cell;
  std::regex_search(svg, m,
                    std::regex("class=\"plot\" x=\"[0-9.]+\" y=\"[0-9.]+\" width=\"([0-9.]+)\""));
  drawn.side = std::stod(m[1].str());
  return drawn;
}

TEST(bond_map_svg, legible_from_a_peptide_to_an_assembly) {
  for (const int count : {8, 30, 300, 1300, 5000, 12000}) {
    std::vector<ResidueSpec> residues;
    std::vector<std::pair<int, int>> bonds;
    for (int k = 0; k < count; ++k) {
      residues.push_back({static_cast<char>('A' + k / 500 % 26), k % 500 + 1, 1});
      if (k >= 4) bonds.push_back({k, k - 4});
      if (k % 7 == 0 && k + 30 < count) bonds.push_back({k, k + 30});
    }
    const std::string svg = BondMapSvg(Structure(residues, bonds), "x.pdb");
    const Drawn drawn = Measure(svg);
    SCOPED_TRACE(count);
    // One bond is visible however many residues; neighbouring residues'
    // marks stay apart while a residue is several pixels wide.
    EXPECT_GE(drawn.mark, 2.5);
    if (drawn.cell >= 4) {
      EXPECT_LT(drawn.mark, drawn.cell);
    }
    EXPECT_LE(drawn.side, 1000);
    EXPECT_GE(drawn.side, 300);
    // One short element per mark, and few for everything else.
    EXPECT_LT(svg.size(), 20000 + 45 * bonds.size() + 8 * residues.size());
  }
}

TEST(bond_map_svg, nothing_to_draw_still_gives_a_picture_saying_so) {
  Analysis none;
  none.starts = {0};  // what the readers keep for a file without atoms
  const std::string svg = BondMapSvg(none, "empty.pdb");
  EXPECT_NE(svg.find(">no residues<"), std::string::npos);
  EXPECT_NE(svg.find("0 bonds &#xB7; 0 residues"), std::string::npos);
  EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

TEST(bond_map_svg, the_count_line_alone_is_the_maps_own) {
  // What the page shows before it has the map: the map's count line, the
  // same text before its escaping, for bonds of every kind, chains, models
  // and nothing at all.
  Analysis none;
  none.starts = {0};
  auto chains = Chain('A', 10);
  const auto more = Chain('<', 10);
  chains.insert(chains.end(), more.begin(), more.end());
  auto models = Chain('A', 6, 1);
  for (const std::int32_t model : {2, 3}) {
    const auto copy = Chain('A', 6, model);
    models.insert(models.end(), copy.begin(), copy.end());
  }
  const struct {
    Analysis analysis;
    const char* line;
  } cases[] = {
      {none, "0 bonds \xC2\xB7 0 residues, 0 chains"},
      {Structure(chains, {{5, 1}, {6, 3}, {9, 12}, {15, 11}}),
       "4 bonds: 2 \xCE\xB1-helix, 1 3\xE2\x82\x81\xE2\x82\x80, 1 other \xC2\xB7 20 residues, 2 "
       "chains"},
      {Structure(models, {{4, 0}, {10, 6}}),
       "2 bonds: 2 \xCE\xB1-helix, 0 3\xE2\x82\x81\xE2\x82\x80, 0 other \xC2\xB7 18 residues, 1 "
       "chain, 3 models"},
  };
  for (const auto& c : cases) {
    const std::string line = BondMapCounts(c.analysis);
    EXPECT_EQ(line, c.line);
    const std::string svg = BondMapSvg(c.analysis, "x.pdb");
    EXPECT_EQ(Matches(svg, "class=\"counts\">([^<]*)</text>"),
              std::vector<std::string>{XmlEscaped(std::string_view(line))});
  }
}

TEST(bond_map_svg, an_incomplete_read_is_said) {
  Analysis analysis = Structure(Chain('A', 10), {{5, 1}});
  analysis.read = ReadStatus::read_failed;
  analysis.read_detail = "Input/output error";
  EXPECT_NE(BondMapSvg(analysis, "x.pdb").find("incomplete: reading failed (Input/output error)"),
            std::string::npos);
  analysis.read = ReadStatus::ok;
  analysis.search = SearchEnd::angle_fault;
  EXPECT_NE(BondMapSvg(analysis, "x.pdb").find("incomplete: the search stopped at an angle fault"),
            std::string::npos);
}

// ensemble_edges.pdb with its last model renumbered to 1: runs of models 1,
// 2, 4 and 1 again (model 3 has no atoms).
std::string EnsembleWithNumberAgain() {
  std::ifstream in(QUELLTOR_TEST_DATA "/ensemble_edges.pdb", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string last = "MODEL        5";
  const std::size_t at = text.find(last);
  if (at == std::string::npos) return "";
  text.replace(at, last.size(), "MODEL        1");
  const std::string path = testing::TempDir() + "ensemble_number_again.pdb";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(bond_map_svg, each_run_of_an_ensemble_is_a_map_and_the_first_of_a_number_is_its_models) {
  const std::string path = EnsembleWithNumberAgain();
  ASSERT_FALSE(path.empty());
  const Analysis analysis = AnalyzeFile(path.c_str(), OptionModeDefaults());
  ASSERT_TRUE(analysis.models_apart);
  const std::vector<Segment>& segments = analysis.topology.segments;
  ASSERT_EQ(segments.size(), 4u);
  const std::int32_t numbers[] = {1, 2, 4, 1};
  std::vector<std::string> svgs;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    ASSERT_EQ(segments[k].model, numbers[k]);
    const ModelMap map = MapOfSegment(analysis, k);
    ASSERT_TRUE(map.found);
    EXPECT_EQ(map.title, ", model " + std::to_string(numbers[k]) + " of 4");
    // The run's own bonds, numbered from its first residue.
    std::vector<HydrogenBond> expected;
    const auto first = static_cast<std::int32_t>(segments[k].first_residue);
    for (HydrogenBond bond : analysis.bonds) {
      if (bond.donor < first || bond.donor >= static_cast<std::int32_t>(segments[k].end_residue))
        continue;
      bond.donor -= first;
      bond.acceptor -= first;
      expected.push_back(bond);
    }
    ASSERT_EQ(map.analysis.bonds.size(), expected.size());
    for (std::size_t b = 0; b < expected.size(); ++b) {
      EXPECT_EQ(map.analysis.bonds[b].donor, expected[b].donor);
      EXPECT_EQ(map.analysis.bonds[b].acceptor, expected[b].acceptor);
    }
    EXPECT_EQ(map.analysis.starts.size(), segments[k].end_residue - segments[k].first_residue);
    svgs.push_back(BondMapSvg(map.analysis, "e.pdb" + map.title));
  }
  // A number's first run is what --model=N draws; the later run of 1 is not.
  for (const std::size_t k : {0, 1, 2}) {
    const ModelMap by_number = MapOfModel(analysis, true, numbers[k]);
    EXPECT_EQ(BondMapSvg(by_number.analysis, "e.pdb" + by_number.title), svgs[k]);
  }
  EXPECT_EQ(BondMapSvg(MapOfModel(analysis, false, 0).analysis, "e.pdb, model 1 of 4"), svgs[0]);
  EXPECT_NE(svgs[3], svgs[0]);
  EXPECT_FALSE(MapOfSegment(analysis, 4).found);
  EXPECT_FALSE(MapOfModel(analysis, true, 3).found);
}

}  // namespace
}  // namespace quelltor
