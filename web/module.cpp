// The page's entry points into the library, compiled to WebAssembly: one
// input at a time, analysed as the tool's option mode analyses it and written
// by the tool's own report writers, so that the page's table, map and
// downloads are the tool's output for that file.

#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <quelltor/analysis.hpp>

#include "report/bond_map_svg.hpp"
#include "report/bond_rows.hpp"

namespace {

// What the page asks for of the input last analysed.
enum Output : int { kTsv = 0, kJsonl = 1, kSvg = 2, kMessage = 3, kModels = 4, kOutputs = 5 };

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

/// Writes output `output` of the input last analysed (0 TSV, 1 JSON Lines,
/// 2 the bond map, 3 the failure's message, empty when none, 4 the model
/// blocks) and returns the address of its bytes; quelltor_size gives their
/// number. Null when there is no such output.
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
