#include "bundle/bundle_files.h"
#include "bundle/bundle_reader.h"
#include "cli/commands.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/output_files.h"
#include "platform/same_file.h"

namespace tessary {
namespace {

// The whole payload decoded into memory, then written: for outputs that
// cannot be replaced all or nothing (a device, a pipe), and to learn whether
// the bundle decodes when the output cannot be made.
Status unpack_whole(std::span<const uint8_t> bundle, const Path& out) {
  Result<ByteBuffer> payload = decompress_bundle_buffer(bundle);
  if (!payload) return std::move(payload).failure();
  return write_file(out, payload->bytes());
}

}  // namespace

// unpack <index.bin> <out_payload.bin>: any bundle file to its raw payload.
Status cmd_unpack(const Operands& operands) {
  const std::string& in = operands[0];
  const std::string& out = operands[1];
  const Path inputs[] = {path_from_arg(in)};
  if (Status distinct = check_not_an_input(path_from_arg(out), inputs); !distinct) return distinct;
  Result<InputFile> bundle = open_bundle_file(path_from_arg(in));
  if (!bundle) return std::move(bundle).failure();
  // The bundle is read as an index: one without payload bytes is no index.
  Result<uint64_t> size = bundle_payload_size(bundle->bytes());
  if (!size) return std::move(size).failure();
  if (*size == 0) return Failure{"failed to unpack index"};

  // The bundle is mapped; its chunks decode in parallel into buffers that
  // nothing fills before, and each few MiB of payload are written while the
  // ones behind them decode. A chunk that fails to decompress is reported
  // before any failure to write, as if the payload were decoded first.
  const Path target = path_from_arg(out);
  if (!StreamedOutput::can_stream(target)) {
    if (Status written = unpack_whole(bundle->bytes(), target); !written) return written;
  } else {
    Result<StreamedOutput> output = StreamedOutput::begin(target);
    if (!output) {
      if (Status decoded = decompress_bundle_to(bundle->bytes(), [](auto) { return Ok(); }); !decoded) {
        return decoded;
      }
      return std::move(output).failure();
    }
    Status decoded =
        decompress_bundle_to(bundle->bytes(), [&](std::span<const uint8_t> piece) { return output->append(piece); });
    if (!decoded) return decoded;
    if (Status committed = output->commit(); !committed) return committed;
  }
  print_out("unpacked " + in + " -> " + out + " (" + std::to_string(*size) + " bytes)\n");
  return Ok();
}

}  // namespace tessary
