// xmllint and ElementTree (by namespace, onvif_paths.py) on one SOAP reply.
#pragma once

#include <string>
#include <vector>

namespace webtest {

// "" when xmllint accepts the reply and every check holds ("path", "path=text"
// or "#path=count"); else what failed.
std::string soap_oracle_problems(const std::string& reply, const std::vector<std::string>& checks);

} // namespace webtest
