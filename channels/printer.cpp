#include "channels/printer.h"

namespace wendrak {

void close_printer(Printer& printer) { printer.open = false; }

}  // namespace wendrak
