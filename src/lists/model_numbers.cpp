/*
 * Stores model numbers as runs, each holding from its first atom until the next run, with model 1
 * before the first; NoteModel needs atoms in ascending order, since ModelOf searches the runs by
 * bisection.
 */
#include <algorithm>

#include <quelltor/structure/model_numbers.hpp>

namespace quelltor {

std::int32_t ModelOf(const ModelRuns& runs, std::size_t atom) {
  // The last run that starts at or before the atom.
  const auto after =
      std::upper_bound(runs.begin(), runs.end(), atom, [](std::size_t a, const ModelRun& run) {
        return a < static_cast<std::size_t>(run.first_atom);
      });
  return after == runs.begin() ? 1 : std::prev(after)->model;
}

void NoteModel(ModelRuns& runs, std::size_t atom, std::int32_t model) {
  const std::int32_t current = runs.empty() ? 1 : runs.back().model;
  // Three atoms of model 1, then model 2, leave the single run {3, 2}.
  if (model != current) runs.push_back({static_cast<std::int32_t>(atom), model});
}

std::vector<std::int32_t> ExpandModels(const ModelRuns& runs, std::size_t atom_count) {
  std::vector<std::int32_t> models(atom_count, 1);
  for (std::size_t r = 0; r < runs.size(); ++r) {
    // Capping both ends at atom_count makes a run that starts beyond it fill nothing.
    const std::size_t first =
        std::min<std::size_t>(static_cast<std::size_t>(runs[r].first_atom), atom_count);
    const std::size_t last =
        r + 1 < runs.size()
            ? std::min<std::size_t>(static_cast<std::size_t>(runs[r + 1].first_atom), atom_count)
            : atom_count;
    std::fill(models.begin() + static_cast<std::ptrdiff_t>(first),
              models.begin() + static_cast<std::ptrdiff_t>(last), runs[r].model);
  }
  return models;
}

}  // namespace quelltor
