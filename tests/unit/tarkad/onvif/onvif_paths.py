# Checks one SOAP reply by namespace with ElementTree: each argument is
# "path" (must exist), "path=text" (its text) or "#path=n" (how many match).
import sys
import xml.etree.ElementTree as ET

NS = {
    "SOAP-ENV": "http://www.w3.org/2003/05/soap-envelope",
    "tt": "http://www.onvif.org/ver10/schema",
    "tds": "http://www.onvif.org/ver10/device/wsdl",
    "trt": "http://www.onvif.org/ver10/media/wsdl",
    "timg": "http://www.onvif.org/ver20/imaging/wsdl",
    "wsa": "http://schemas.xmlsoap.org/ws/2004/08/addressing",
    "wsdd": "http://schemas.xmlsoap.org/ws/2005/04/discovery",
}

root = ET.parse(sys.argv[1]).getroot()
bad = []
for check in sys.argv[2:]:
    if check.startswith("#"):
        path, want = check[1:].split("=", 1)
        got = len(root.findall(path, NS))
        if got != int(want):
            bad.append("%s: %d found" % (check, got))
        continue
    path, _, want = check.partition("=")
    node = root.find(path, NS)
    if node is None:
        bad.append("%s: missing" % check)
    elif "=" in check and (node.text or "") != want:
        bad.append("%s: got %r" % (check, node.text))
print("\n".join(bad))
sys.exit(1 if bad else 0)
