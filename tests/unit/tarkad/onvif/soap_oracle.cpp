/*
 * Writes a SOAP reply into the board root, checks it with xmllint, then runs onvif_paths.py from
 * beside this source with each check as a quoted argument, returning the first failing tool's
 * output under its prefix.
 */
#include "soap_oracle.h"

#include <fstream>

#include "vboard/board.h"
#include "web_test_support.h"

namespace webtest {

std::string soap_oracle_problems(const std::string& reply, const std::vector<std::string>& checks)
{
    // Directory of this source file, where onvif_paths.py lives.
    static const std::string here = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/'));
    std::string file = vboard::root() + "/soap_reply.xml";
    std::ofstream(file, std::ios::binary) << reply;
    std::string out;
    if (run_oracle("xmllint --noout " + file + " 2>&1", &out) != 0)
        return "xmllint: " + out;
    std::string cmd = "/usr/bin/python3 " + here + "/onvif_paths.py " + file;
    for (const auto& c : checks)
        cmd += " '" + c + "'";
    if (run_oracle(cmd + " 2>&1", &out) != 0)
        return "paths: " + out;
    return "";
}

} // namespace webtest
