// Presence of the 4G modem: its AT port "/dev/ttyUSB0" opens only when the modem
// is plugged in and enumerated.
#pragma once

// 1 when "/dev/ttyUSB0" opens for reading and writing (closed again at once), else 0.
int g4_device_present();
