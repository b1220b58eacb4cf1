/*
 * Writes the encoded value as the reply body, or nothing when encoding fails.
 */
#include "core/json_reply.h"

namespace activation {

void writeJsonReply(HttpReply& reply, const Json& value) {
  auto text = encodeJson(value);
  if (text.ok()) reply.write(*text);
}

}  // namespace activation
