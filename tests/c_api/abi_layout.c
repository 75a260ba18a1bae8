/* The interface's layouts as a C11 compiler sees them. */
#include "common/abi_layout.h"
