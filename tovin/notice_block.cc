#include "tovin/notice_block.h"

#include <fmt/format.h>

namespace tovin::notice_block {
namespace {

// The message reads as a note to the session's assistant. Everything between the tags is what the
// assistant needs to offer the changelog to the user; the versions and dates are validated texts
// (semantic versions, YYYY-MM-DD or "unknown"), so they cannot break out of the tags.
constexpr std::string_view kTemplate =
    R"(<xav-version-changelog>
<old>{old}</old>
<new>{new}</new>
<step_count>{step_count}</step_count>
<old_date>{old_date}</old_date>
<new_date>{new_date}</new_date>
<changelog_path>$XAV_PLUGIN_ROOT/CHANGELOG.md</changelog_path>

The tovin plugin was upgraded from {old} (released {old_date}) to {new} (released {new_date}).
Changelog steps between the two versions: {step_count}.

Before going on with anything else, ask the user once whether they want to hear what changed,
offering exactly these three choices:
- "Yes, full changelog"
- "Yes, highlights only"
- "Skip"

For either "Yes" choice, read $XAV_PLUGIN_ROOT/CHANGELOG.md and use only the entries newer
than {old} up to and including {new} (headings look like `## [X.Y.Z] - YYYY-MM-DD`, newest
first). For "Yes, full changelog", walk through every entry in that range. For "Yes, highlights
only", summarise the few changes that matter most to this user. For "Skip", say nothing more
about the upgrade.

An entry may have a `### BTS` section: behind-the-scenes notes about internal work (refactors,
tests, tooling) that does not change what the user sees. Leave those out of the highlights and
mention them in the full changelog only briefly.
</xav-version-changelog>)";

}  // namespace

// Arguments are matched by name, which lets {old} and {new} stand in several places. The template
// is interpreted at run time: a placeholder without an argument here makes fmt::format throw, and
// a literal brace in the template has to be doubled. Braces inside a value are not interpreted.
std::string render(const BlockFields& fields) {
  return fmt::format(fmt::runtime(kTemplate), fmt::arg("old", fields.old_version),
                     fmt::arg("new", fields.new_version), fmt::arg("step_count", fields.step_count),
                     fmt::arg("old_date", fields.old_date), fmt::arg("new_date", fields.new_date));
}

BlockFields fields_for(const semver::Version& old_version, const semver::Version& new_version,
                       const changelog::Summary& summary) {
  BlockFields fields;
  fields.old_version = old_version.text;
  fields.new_version = new_version.text;
  fields.step_count = summary.step_count;
  fields.old_date = summary.old_date;
  fields.new_date = summary.new_date;
  return fields;
}

}  // namespace tovin::notice_block
