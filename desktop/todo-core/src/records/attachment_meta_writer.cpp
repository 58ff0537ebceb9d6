#include "records/attachment_meta_writer.h"

#include "json/writer.h"

namespace larkwell {

std::string attachment_meta_text(const AttachmentNames& names) {
  json::Writer out;
  out.begin_object();
  for (const auto& [id, meta] : names) {
    out.key(id).begin_object();
    out.key("name").value(meta.name);
    out.key("size").value(meta.size);
    out.end_object();
  }
  out.end_object();
  return out.take();
}

}  // namespace larkwell
