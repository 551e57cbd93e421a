// A small made-up nodelist holding every kind of entry once (CR LF, ^Z),
// for the nodelist tests.
#pragma once

#include <string>

namespace nltest {

// The index test looks up 7:700/103 and expects 62411 both as the head's CRC and as the list's
// own, so a change to these lines has to keep that test in step.
inline std::string fixture() {
  // Order matters: a line starting with a comma or a node keyword takes its zone and net from the
  // lines above it, as ,101 becomes 7:700/101.
  const char* lines[] = {
      ";A Example Nodelist for Saturday, January 2, 2027 -- Day number 002 : 62411",
      ";S Constructed example; every name and number is invented",
      "Zone,7,Example_Zone_7,Nowhere,Zed_Coord,-Unpublished-,300,CM,IBN:z7.example.net",
      ",2,Zone_Indep,Nowhere,Ann_Example,-Unpublished-,300,CM,INA:zi.example.net,IBN",
      "Region,70,Example_Region,Nowhere,Rex_Coord,-Unpublished-,300,ICM,IBN:r70.example.net",
      "Host,700,Example_Net,Town,Nat_Coord,-Unpublished-,300,CM,IBN:n700.example.org",
      ",5,Host_Direct,Town,Hosted_Here,-Unpublished-,300,#02#09,ITN:telnet.example.org",
      "Hub,100,Example_Hub,Town,Hugh_Hub,-Unpublished-,300,CM,INA:hub.example.org,IBN,IFC:2001",
      ",101,Plain_Node,Town,Pat_Plain,7-555-0101,9600,V34,XA,TVc,U,ENC",
      "Pvt,102,Private_Node,Town,Priv_Person,-Unpublished-,300",
      "Hold,103,Held_Node,Town,Holly_Held,-Unpublished-,300,IBN:[2001:db8::103]:24555",
      "Down,104,Dead_Node,Town,Doug_Down,-Unpublished-,300,",
  };
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\r\n";
  // The ^Z follows the last CR LF directly, with no line end of its own.
  return s + "\x1a";
}

}  // namespace nltest
