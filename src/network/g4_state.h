// The modem's state record, shared by the start-up, the reader thread and the
// status readers. Numbers are atomics; the texts sit behind a mutex and readers
// copy them, so a status read never sees half a mode text.
#pragma once

#include <string>

void g4_state_set_imei(const std::string& imei);
