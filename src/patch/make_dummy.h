// A minimal patch package: one file of an index redirected to a new bundle
// that holds a fixed marker, in the layout merge expects of a patch
// directory. It serves to try the whole patch path end to end.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/result.h"

namespace tessary {

// What the redirected file reads after the patch.
inline constexpr std::string_view kMarkerPayload = "QUIB_DUMMY_PATCH_PAYLOAD_V1";

// The stem names the new bundle inside the index and its file under
// Bundles2: a relative path of plain components separated by "/", as the
// index's own bundle names are ("Data/Textures"). Fails with "invalid bundle
// stem {}: {}" (the stem quoted, then why) for an empty or absolute stem, an
// empty, "." or ".." component, a backslash or a NUL.
Status check_bundle_stem(const std::string& stem);

// Reads the index file `virgin_index`, points the file `logical_path` (any
// letter case) at a new bundle record named `stem` holding the marker, and
// writes into (out_package)/Bundles2 the marker bundle as "{stem}.bundle.bin"
// and as "N.bundle.bin", and the changed index as "_.index.bin". Nothing is
// written unless the stem is sound, the index is read and holds the path,
// and every file is ready; then all three are written or none.
Status make_dummy_package(const Path& virgin_index, const Path& out_package, const std::string& logical_path,
                          const std::string& stem);

}  // namespace tessary
