#pragma once

namespace wendrak {

/// Turns the processor's arithmetic faults (SIGFPE) into run-time errors:
/// a divide error is "Division by zero", an overflow "Overflow", any other
/// floating-point fault "Illegal function call".
void install_fault_signals();
/// Puts back the fault handling found at start. Safe to call twice.
void restore_fault_signals();

}  // namespace wendrak
