// The page's entry points into the library, compiled to WebAssembly: one
// input at a time, analysed as the tool's option mode analyses it and written
// by the tool's own report writers, so that the page's table, map and
// downloads are the tool's output for that file.

#include <emscripten/emscripten.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <quelltor/analysis.hpp>

#include "report/bond_map_svg.hpp"
#include "report/bond_rows.hpp"

namespace {

// What the page asks for of the input last analysed. Each is made when first
// asked for: the table's columns before anything else, the map after them,
// the downloads only when wanted.
enum Output : int {
  kTsv = 0,
  kJsonl = 1,
  kSvg = 2,
  kMessage = 3,
  kModels = 4,
  kCounts = 5,   // the map's count line
  kColumns = 6,  // the table's whole-number columns, int32
  kNumbers = 7,  // its four measures, float64
  kNames = 8,    // the names the columns' codes stand for
  kSpecial = 9,  // measures written other than toFixed writes their value
  kOutputs = 10
};

// The table's columns are the TSV's fields from donor to acceptor_atom, in
// their order: numbers as they are, names as codes into one list of the
// distinct names; then h_o, n_o, angle and energy.
constexpr int kWholeColumns = 14;
constexpr int kSideColumns = 7;
constexpr int kMeasures = 4;
constexpr int kMeasureDecimals[kMeasures] = {3, 3, 2, 2};

struct Current {
  quelltor::Analysis analysis;
  std::string name;
  std::string outputs[kOutputs];
  bool written[kOutputs] = {};
};

std::unique_ptr<Current> current;

// The model blocks of the map: for each run of residues of one model, its
// model number and its first and end residue, one "model first end" line
// each, in residue order.
std::string ModelBlocks(const quelltor::Analysis& analysis) {
  std::string out;
  std::int32_t model = 0;
  std::size_t first = 0;
  std::size_t residues = 0;
  for (const std::int32_t start : analysis.starts) {
    const auto atom = static_cast<std::size_t>(start);
    // The readers keep one start for an empty list: no residue there.
    if (start < 0 || atom >= analysis.atoms.size()) break;
    const std::int32_t here = quelltor::ModelOf(analysis.models, atom);
    if (residues > 0 && here != model) {
      out += std::to_string(model) + " " + std::to_string(first) + " " +
             std::to_string(residues) + "\n";
      first = residues;
    }
    model = here;
    ++residues;
  }
  if (residues > 0)
    out += std::to_string(model) + " " + std::to_string(first) + " " + std::to_string(residues) +
           "\n";
  return out;
}

// The names of the table: each distinct TSV field text once, with its code,
// one a line in `list`. Atoms repeat a few names many times, so each raw
// name is looked up by its bytes and only a new one is escaped.
class NameCodes {
 public:
  explicit NameCodes(std::string& list) : list_(list) {
    for (std::int32_t& code : by_code_) code = -1;
  }
  NameCodes(const NameCodes&) = delete;
  NameCodes& operator=(const NameCodes&) = delete;

  // A chain identifier or insertion code: a blank is the empty field.
  std::int32_t Code(char code) {
    std::int32_t& known = by_code_[static_cast<unsigned char>(code)];
    if (known < 0) known = Add(code == ' ' ? std::string_view() : std::string_view(&code, 1));
    return known;
  }

  // `name` must outlive this object: it is looked up by a view of it.
  std::int32_t Code(const std::string& name) {
    const auto found = by_name_.find(name);
    if (found != by_name_.end()) return found->second;
    const std::int32_t code = Add(name);
    by_name_.emplace(name, code);
    return code;
  }

 private:
  std::int32_t Add(std::string_view raw) {
    std::string text;
    quelltor::AppendTsvField(text, raw);
    const auto found = by_text_.find(text);
    if (found != by_text_.end()) return found->second;
    const auto code = static_cast<std::int32_t>(by_text_.size());
    // Escaped, a field holds no line feed.
    list_ += text;
    list_ += '\n';
    by_text_.emplace(std::move(text), code);
    return code;
  }

  std::string& list_;
  std::int32_t by_code_[256];
  std::unordered_map<std::string_view, std::int32_t> by_name_;
  std::unordered_map<std::string, std::int32_t> by_text_;
};

// The value of `text`, a measure as AppendFixed writes it with `decimals`
// decimals, as strtod reads it: where its digits make an integer n below
// 2^53, n / 10^decimals is one correctly rounded division of exact
// operands, the double nearest the decimal, which strtod's is too.
double MeasureValue(const std::string& text, int decimals) {
  static constexpr double kPowers[] = {1, 10, 100, 1000};
  std::uint64_t digits = 0;
  int count = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
      ++count;
    } else if (c != '-' && c != '.') {
      count = 99;  // inf, nan
      break;
    }
  }
  if (count > 15 || decimals < 0 || decimals > 3) return std::strtod(text.c_str(), nullptr);
  const double value = static_cast<double>(digits) / kPowers[decimals];
  return text[0] == '-' ? -value : value;
}

// The bonds as the table's columns, the numbers the page sorts and filters
// on: each measure is the value of the TSV's text for it, so that the page
// orders by and shows what the tool wrote.
void WriteTable(Current& input) {
  const quelltor::Analysis& analysis = input.analysis;
  const std::size_t rows = analysis.bonds.size();
  std::string& columns = input.outputs[kColumns];
  std::string& numbers = input.outputs[kNumbers];
  std::string& special = input.outputs[kSpecial];
  columns.assign(rows * kWholeColumns * sizeof(std::int32_t), '\0');
  numbers.assign(rows * kMeasures * sizeof(double), '\0');
  NameCodes names(input.outputs[kNames]);
  const auto put = [rows](std::string& out, int column, std::size_t row, auto value) {
    std::memcpy(&out[(static_cast<std::size_t>(column) * rows + row) * sizeof value], &value,
                sizeof value);
  };
  std::string text;
  for (std::size_t row = 0; row < rows; ++row) {
    const quelltor::AnnotatedBond b = analysis.annotate(analysis.bonds[row]);
    const struct {
      std::int32_t residue;
      std::int32_t model;
      const quelltor::ResUnit& atom;
    } sides[2] = {{b.bond.donor, b.donor_model, *b.donor_atom},
                  {b.bond.acceptor, b.acceptor_model, *b.acceptor_atom}};
    for (int side = 0; side < 2; ++side) {
      const int at = side * kSideColumns;
      const quelltor::ResUnit& atom = sides[side].atom;
      put(columns, at, row, sides[side].residue);
      put(columns, at + 1, row, sides[side].model);
      put(columns, at + 2, row, names.Code(atom.chainID));
      put(columns, at + 3, row, atom.resSeq);
      put(columns, at + 4, row, names.Code(atom.iCode));
      put(columns, at + 5, row, names.Code(atom.resName));
      put(columns, at + 6, row, names.Code(atom.atomName));
    }
    const double measures[kMeasures] = {double{b.h_o}, double{b.n_o}, b.angle, b.energy};
    for (int m = 0; m < kMeasures; ++m) {
      text.clear();
      quelltor::AppendFixed(text, measures[m], kMeasureDecimals[m]);
      const double value = MeasureValue(text, kMeasureDecimals[m]);
      put(numbers, m, row, value);
      // JavaScript's toFixed gives back the text of every other value: not
      // infinities and NaN, not a negative zero's sign, and from 1e21 on it
      // writes exponents.
      if (!std::isfinite(value) || (value == 0 && text[0] == '-') || std::fabs(value) >= 1e21)
        special += std::to_string(m) + " " + std::to_string(row) + " " + text + "\n";
    }
  }
  for (const Output output : {kColumns, kNumbers, kNames, kSpecial}) input.written[output] = true;
}

void Write(Current& input, int output) {
  std::string& out = input.outputs[output];
  const quelltor::Analysis& analysis = input.analysis;
  switch (output) {
    case kTsv:
      // Option mode with one input: the header, then its rows.
      out = quelltor::TsvHeader();
      quelltor::AppendBondRows(quelltor::RowFormat::tsv, analysis, input.name, false, 0,
                               analysis.bonds.size(), out);
      break;
    case kJsonl:
      quelltor::AppendBondRows(quelltor::RowFormat::jsonl, analysis, input.name, false, 0,
                               analysis.bonds.size(), out);
      break;
    case kSvg:
      // As --format=svg draws it: of models searched apart, the first.
      if (analysis.models_apart) {
        const quelltor::ModelMap map = quelltor::MapOfModel(analysis, false, 0);
        out = quelltor::BondMapSvg(map.analysis, input.name + map.title);
      } else {
        out = quelltor::BondMapSvg(analysis, input.name);
      }
      break;
    case kMessage:
      out = quelltor::FailureMessage(analysis, input.name.c_str());
      break;
    case kModels:
      out = ModelBlocks(analysis);
      break;
    case kCounts:
      out = quelltor::BondMapCounts(analysis);
      break;
    default:  // the table's parts, made together
      WriteTable(input);
      break;
  }
  input.written[output] = true;
}

}  // namespace

extern "C" {

/// Analyses the file at `path` (in the module's file system) as option mode
/// analyses an input named `name`, on this thread alone; the outputs below
/// are then those of this input. Returns the number of bonds.
EMSCRIPTEN_KEEPALIVE std::uint32_t quelltor_analyze(const char* path, const char* name) {
  current.reset();
  auto input = std::make_unique<Current>();
  input->name = name;
  quelltor::AnalysisOptions options = quelltor::OptionModeDefaults();
  // A module without threads: the results are the same for any number.
  options.search.threads = 1;
  input->analysis = quelltor::AnalyzeFile(path, options);
  current = std::move(input);
  return static_cast<std::uint32_t>(current->analysis.bonds.size());
}

/// Writes output `output` of the input last analysed and returns the address
/// of its bytes; quelltor_size gives their number. Null when there is no
/// such output. 0 TSV, 1 JSON Lines, 2 the bond map, 3 the failure's
/// message (empty when none), 4 the model blocks, 5 the map's count line;
/// the table: 6 its fourteen whole-number columns (int32, one column after
/// the other, names as codes), 7 its four measures (float64, the same way),
/// 8 the names of the codes (one a line, code 0 first), 9 the measures the
/// page must show as written ("measure row text" lines).
EMSCRIPTEN_KEEPALIVE const char* quelltor_output(int output) {
  if (!current || output < 0 || output >= kOutputs) return nullptr;
  if (!current->written[output]) Write(*current, output);
  return current->outputs[output].data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t quelltor_size(int output) {
  if (!current || output < 0 || output >= kOutputs || !current->written[output]) return 0;
  return static_cast<std::uint32_t>(current->outputs[output].size());
}

/// Lets the input last analysed and its outputs go.
EMSCRIPTEN_KEEPALIVE void quelltor_release() { current.reset(); }

}  // extern "C"
