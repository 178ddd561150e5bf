#include "bundle/bundle_files.h"
#include "bundle/bundle_reader.h"
#include "cli/commands.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/same_file.h"

namespace tessary {

// unpack <index.bin> <out_payload.bin>: any bundle file to its raw payload.
Status cmd_unpack(const Operands& operands) {
  const std::string& in = operands[0];
  const std::string& out = operands[1];
  const Path inputs[] = {path_from_arg(in)};
  if (Status distinct = check_not_an_input(path_from_arg(out), inputs); !distinct) return distinct;
  Result<Bytes> bundle = read_bundle_file(path_from_arg(in));
  if (!bundle) return std::move(bundle).failure();
  Result<Bytes> payload = decompress_bundle(*bundle);
  if (!payload) return std::move(payload).failure();
  // The bundle is read as an index: one without payload bytes is no index.
  if (payload->empty()) return Failure{"failed to unpack index"};
  Status written = write_file(path_from_arg(out), *payload);
  if (!written) return written;
  print_out("unpacked " + in + " -> " + out + " (" + std::to_string(payload->size()) + " bytes)\n");
  return Ok();
}

}  // namespace tessary
