#include "standin/web_services.h"

#include <cstdio>

