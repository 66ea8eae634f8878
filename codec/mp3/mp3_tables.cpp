// Listed constants of the MP3 encoder's table choice and scale-factor layout.
#include "mp3_tables.h"

namespace mp3enc {

const int16_t huf_tbl_noESC[15] = {1, 2, 5, 7, 7, 10, 10, 13, 13, 13, 13, 13, 13, 13, 13};

const int16_t subdv_table[23][2] = {
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {2, 3},
    {3, 4}, {3, 4}, {3, 4}, {4, 5}, {4, 5}, {4, 6}, {5, 6}, {5, 6}, {5, 7}, {6, 7}, {6, 7},
};

const int16_t scfsi_band[5] = {0, 6, 11, 16, 21};

}  // namespace mp3enc
