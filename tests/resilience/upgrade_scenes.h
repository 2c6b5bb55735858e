// The upgrade scenes the sweeps disturb (one emission run each), and how a sweep samples its
// points where runs are slow.
#ifndef TESTS_RESILIENCE_UPGRADE_SCENES_H_
#define TESTS_RESILIENCE_UPGRADE_SCENES_H_

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "tests/case_frame.h"
#include "tests/scene.h"

namespace resilience {

inline constexpr std::string_view kLivePerch = "test-live";

struct UpgradeScene {
  std::string_view name;
  cases::Scene scene;
  // Run `version-remind <version>` before the emission, moving the sentinel back.
  std::optional<std::string_view> remind_to;
  // Lay a live echo-commune perch (and its companion) beside the session's perch.
  bool live_perch_beside = false;
  // 0 to 3: which points a sampled sweep of this scene takes, so that the scenes take different
  // ones and together cover far more of the run than any one of them.
  std::size_t ordinal = 0;
  // The session's spool exists before the run, in write-ahead-log mode.
  bool wal_spool = false;
};

extern const UpgradeScene kSingleStep;
extern const UpgradeScene kMultiStep;
extern const UpgradeScene kAfterRemind;
extern const UpgradeScene kLivePerchBeside;
extern const UpgradeScene kWalSpool;

// The frame of one run of the scene, laid up to the emission.
void prepare(const cases::CaseFrame& frame, const UpgradeScene& scene);

// After a disturbed run: two undisturbed idle moments (each exits 0 within the run limit and prints
// nothing), then exactly one version-change row, the sentinel holding the running version, none in
// a live perch beside, and (when `clean_files` is given) no file a clean run does not leave.
void check_settled(const cases::CaseFrame& frame, const UpgradeScene& scene,
                   const std::set<std::string>* clean_files, const std::string& what);

// Which of a sweep's points run: the ordinals (0, 1, ...) equal to `offset` modulo `stride`.
struct Sample {
  std::size_t stride = 1;
  std::size_t offset = 0;
  bool takes(std::size_t ordinal) const { return ordinal % stride == offset % stride; }
  // How a count of points is qualified in the sweep's summary line.
  std::string share() const;
};

// The stride of sampled sweeps: VERSION_CHANGELOG_SWEEP_STRIDE, else 8 in a program built with
// AddressSanitizer and 1 (every point) in the others. Read with the frame's lock held, as the
// environment is shared.
std::size_t sweep_stride();

}  // namespace resilience

#endif  // TESTS_RESILIENCE_UPGRADE_SCENES_H_
