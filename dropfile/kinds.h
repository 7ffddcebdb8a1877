// The readers and writers of the drop-file kinds, one module each.
#pragma once

void ReadPcboardSys();   // 1
void WritePcboardSys();
void ReadUsersSys();     // 2
void WriteUsersSys();
void ReadDoorSys();      // 3
void WriteDoorSys();
void ReadCallInfo();     // 4
void WriteCallInfo();
void ReadChainTxt();     // 5, not written back
void ReadDorInfo();      // 6
void WriteDorInfo();
void ReadSfDoors();      // 7
void WriteSfDoors();
void ReadUserInfo();     // 8, the DOOR.SYS beside it is written back
void ReadGtUser();       // 9, not written back
void ReadTriBbs();       // 10
void WriteTriBbs();
void ReadDoor32Sys();    // 11, not written back
