#include "bundle/bundle_files.h"
#include "bundle/bundle_writer.h"
#include "cli/commands.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/same_file.h"

namespace tessary {

// pack <payload.bin> <out_index.bin>: any payload file to a bundle. The
// payload is opaque here; it is not parsed.
Status cmd_pack(const Operands& operands) {
  const std::string& in = operands[0];
  const std::string& out = operands[1];
  const Path inputs[] = {path_from_arg(in)};
  if (Status distinct = check_not_an_input(path_from_arg(out), inputs); !distinct) return distinct;
  Result<InputFile> payload = open_payload_file(path_from_arg(in));
  if (!payload) return std::move(payload).failure();
  Result<Bytes> bundle = write_bundle(payload->bytes());
  if (!bundle) return std::move(bundle).failure();
  Status written = write_file(path_from_arg(out), *bundle);
  if (!written) return written;
  print_out("packed " + in + " -> " + out + " (" + std::to_string(bundle->size()) + " bytes)\n");
  return Ok();
}

}  // namespace tessary
