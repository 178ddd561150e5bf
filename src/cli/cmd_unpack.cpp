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
  // The bundle is mapped, its chunks decode in parallel straight into a
  // payload that nothing fills before, and the payload is written once.
  Result<InputFile> bundle = open_bundle_file(path_from_arg(in));
  if (!bundle) return std::move(bundle).failure();
  Result<ByteBuffer> payload = decompress_bundle_buffer(bundle->bytes());
  if (!payload) return std::move(payload).failure();
  // The bundle is read as an index: one without payload bytes is no index.
  if (payload->empty()) return Failure{"failed to unpack index"};
  Status written = write_file(path_from_arg(out), payload->bytes());
  if (!written) return written;
  print_out("unpacked " + in + " -> " + out + " (" + std::to_string(payload->size()) + " bytes)\n");
  return Ok();
}

}  // namespace tessary
