// JSON replies: the value in the service's JSON form as the whole body (the server sends it
// as text/plain by sniffing). A value that cannot be encoded gives an empty reply.
#pragma once

#include "core/http.h"
#include "core/json.h"

namespace activation {

void writeJsonReply(HttpReply& reply, const Json& value);

}  // namespace activation
