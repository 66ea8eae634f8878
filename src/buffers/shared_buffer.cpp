/*
 * Gives each default-made shared_buffer its own newly allocated empty buffer.
 */
#include "buffers/shared_buffer.h"

#include <boost/make_shared.hpp>

namespace dizu {

shared_buffer::shared_buffer() : buffer(boost::make_shared<dizu::buffer>()) {}

}  // namespace dizu
