// The control channel between a test under Wine and vsb-host, which runs the simulated buses
// natively: one request line, one reply line ("ok ..." or "error WHY"). Numbers are decimal,
// bytes two hex digits each ("-" for none).
//
//   open IDS                 -> ok BUS PORT      (IDS such as 1,2,3; PORT such as COM23)
//   open IDS NAME            -> ok BUS NAME      (the bus under the port name NAME)
//   BUS byte ID REG          -> ok VALUE         BUS word ID REG -> ok VALUE
//   BUS poke_byte ID REG V   -> ok               BUS poke_word ID REG V -> ok
//   BUS received             -> ok COUNT, then COUNT times T_US ID INSTRUCTION HEX
//   BUS clear | hang_up | close                  -> ok
//   BUS silent ID 0|1 | corrupt ID 0|1 | delay US | noise HEX              -> ok
//   BUS latency MS | echo 0|1 | wire 0|1                                    -> ok
#pragma once

// The environment variable through which vsb-host tells the test its control port.
inline constexpr char kControlPortVariable[] = "KV_BUS_CONTROL";
