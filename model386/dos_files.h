// The files of the model's DOS: its handles 5 to 19 on files in one host
// directory, names looked up without regard to case as DOS does (drives and
// paths are not modelled); handles 1 and 2 write to the console. Each
// function reads its registers as DOS documents them.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dos_console.h"
#include "dos_registers.h"

class DosFiles {
public:
    DosFiles(uc_engine* uc, const std::string& directory, DosConsole& console);
    ~DosFiles();

    // Functions 3Ch (create, or cut to nothing) and 3Dh (open, the access
    // mode in AL), the name at DS:DX; the handle in AX.
    bool openHandle(uint8_t function, std::string& reason);
    // Function 3Eh: handle BX closed.
    void closeHandle();
    // Function 3Fh: CX bytes from handle BX to DS:DX; the count in AX.
    bool readHandle(std::string& reason);
    // Function 40h: CX bytes from DS:DX to handle BX; the count in AX. A
    // count of 0 cuts the file at the current position.
    bool writeHandle(std::string& reason);
    // Function 42h: handle BX moved by CX:DX from the start, the current
    // position or the end (AL 0, 1, 2); the new position in DX:AX.
    void seekHandle();
    // Function 4400h: what handle BX is, in DX.
    void deviceInformation();

private:
    static constexpr unsigned FIRST_FILE_HANDLE = 5;  // 0 to 4: the standard devices
    static constexpr unsigned HANDLE_COUNT = 20;

    void cutAtPosition(int slot);
    bool hostPath(uint16_t segment, uint16_t offset, std::string& path, std::string& reason);
    int handleSlot(uint16_t handle) const;

    uc_engine* uc_;
    DosRegisters regs_;
    std::string directory_;
    DosConsole& console_;
    std::vector<int> handles_;  // DOS handle -> host descriptor, -1 if closed
};
