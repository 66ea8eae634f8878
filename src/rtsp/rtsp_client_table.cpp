/*
 * Keeps one map of playing clients per stream, each map behind its own mutex. Each map has a
 * version counter that rises whenever an insertion or removal changes it. Readers compare versions
 * to know when a copy they keep has gone stale.
 */
#include "rtsp/rtsp_client_table.h"

rtsp_client_table::table& rtsp_client_table::at(int stream) {
  static table tables[streams];
  return tables[stream >= 0 && stream < streams ? stream : 0];
}

void rtsp_client_table::add(int stream, const rtsp_client& client) {
  table& t = at(stream);
  std::lock_guard<std::recursive_mutex> lock(t.mutex);
  // A duplicate connection id leaves both the map and its version unchanged.
  if (t.clients.emplace(client.connection_id, client).second) ++t.version;
}

bool rtsp_client_table::remove(int stream, uint32_t connection_id) {
  table& t = at(stream);
  std::lock_guard<std::recursive_mutex> lock(t.mutex);
  if (t.clients.erase(connection_id) == 0) return false;
  ++t.version;
  return true;
}

bool rtsp_client_table::remove_all(uint32_t connection_id) {
  bool removed = false;
  for (int s = 0; s < streams; ++s) removed = remove(s, connection_id);
  return removed;
}

void rtsp_client_table::copy(int stream, std::vector<rtsp_client>& out) {
  table& t = at(stream);
  std::lock_guard<std::recursive_mutex> lock(t.mutex);
  out.reserve(out.size() + t.clients.size());
  for (const auto& kv : t.clients) out.push_back(kv.second);
}

uint64_t rtsp_client_table::version(int stream) { return at(stream).version.load(); }

uint64_t rtsp_client_table::copy_versioned(int stream, std::vector<rtsp_client>& out) {
  table& t = at(stream);
  std::lock_guard<std::recursive_mutex> lock(t.mutex);
  // The mutex is recursive, so copy can take it again here; the copy and the returned version then
  // come from one locked state.
  copy(stream, out);
  return t.version.load();
}
