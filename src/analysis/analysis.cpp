#include <cerrno>

#include <quelltor/analysis.hpp>
#include <quelltor/geometry/hydrogen.hpp>

namespace quelltor {
namespace {

void PlaceAndSearch(Analysis& analysis, const SearchOptions& options) {
  PlaceHydrogens(analysis.atoms, analysis.starts, analysis.hydrogens, options.threads);
  analysis.search = SearchBonds(
      analysis.atoms, analysis.starts, analysis.hydrogens,
      [&analysis](const HydrogenBond& bond) { analysis.bonds.push_back(bond); }, options);
}

}  // namespace

Analysis ReadInput(const char* path, const ReadOptions& options) {
  Analysis analysis;
  analysis.read = ReadStructure(path, analysis.atoms, analysis.starts, &analysis.read_detail,
                                &analysis.models, options);
  if (analysis.read == ReadStatus::cannot_open) analysis.open_error = errno;
  return analysis;
}

Analysis AnalyzeFile(const char* path, const SearchOptions& options) {
  ReadOptions read_options;
  read_options.threads = options.threads;
  Analysis analysis = ReadInput(path, read_options);
  PlaceAndSearch(analysis, options);
  return analysis;
}

Analysis AnalyzeInput(const char* path, const InputSettings& settings) {
  SearchOptions options;
  options.threads = settings.threads;
  return AnalyzeFile(path, options);
}

ResidueStarts GroupResidues(const AtomList& atoms) {
  ResidueStarts starts;
  for (std::size_t k = 0; k < atoms.size(); ++k) {
    if (k == 0 || atoms[k].resSeq != atoms[k - 1].resSeq || atoms[k].iCode != atoms[k - 1].iCode)
      starts.push_back(static_cast<std::int32_t>(k));
  }
  if (starts.empty()) starts.push_back(0);
  return starts;
}

void AnalyzeAtoms(Analysis& analysis, const SearchOptions& options) {
  analysis.starts = GroupResidues(analysis.atoms);
  analysis.hydrogens.clear();
  analysis.bonds.clear();
  PlaceAndSearch(analysis, options);
}

std::string FailureMessage(const Analysis& analysis, const char* path) {
  if (analysis.search == SearchEnd::angle_fault)
    return std::string("Error, float Points2Angle() in ") + path;
  return ReadFailureMessage(analysis.read, path, analysis.read_detail);
}

}  // namespace quelltor
