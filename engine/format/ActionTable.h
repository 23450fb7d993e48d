// The one table of AVM1 actions (SWF 3 to 8). Every row generates the enum,
// the decoder's payload dispatch, the disassembler's names and the
// interpreter's dispatch, so an action is added in exactly one place.
#pragma once

#include <cstdint>

// X(code, Name, payload kind, pops, pushes, first SWF version, comment)
// pops/pushes of -1 mean "depends on the operands".
// Payload kinds: None (a one-byte action), and the named layouts that
// ActionDecoder understands (see ActionPayload).
#define ZV_ACTIONS(X)                                                                                        \
    X(0x00, End, None, 0, 0, 1, "end of an action block")                                                    \
    X(0x04, NextFrame, None, 0, 0, 3, "go to the next frame of the target")                                  \
    X(0x05, PrevFrame, None, 0, 0, 3, "go to the previous frame of the target")                              \
    X(0x06, Play, None, 0, 0, 3, "start the target's timeline")                                              \
    X(0x07, Stop, None, 0, 0, 3, "stop the target's timeline")                                               \
    X(0x08, ToggleQuality, None, 0, 0, 3, "switch between high and low quality")                             \
    X(0x09, StopSounds, None, 0, 0, 3, "stop every sound")                                                   \
    X(0x0A, Add, None, 2, 1, 4, "numeric addition (SWF 4)")                                                  \
    X(0x0B, Subtract, None, 2, 1, 4, "b - a")                                                                \
    X(0x0C, Multiply, None, 2, 1, 4, "a * b")                                                                \
    X(0x0D, Divide, None, 2, 1, 4, "b / a; SWF 4 yields #ERROR# on division by zero")                        \
    X(0x0E, Equals, None, 2, 1, 4, "numeric equality (SWF 4)")                                               \
    X(0x0F, Less, None, 2, 1, 4, "numeric less-than (SWF 4)")                                                \
    X(0x10, And, None, 2, 1, 4, "logical and of two booleans")                                               \
    X(0x11, Or, None, 2, 1, 4, "logical or of two booleans")                                                 \
    X(0x12, Not, None, 1, 1, 4, "logical not")                                                               \
    X(0x13, StringEquals, None, 2, 1, 4, "string equality")                                                  \
    X(0x14, StringLength, None, 1, 1, 4, "length of a string")                                               \
    X(0x15, StringExtract, None, 3, 1, 4, "substring by 1-based index and count")                            \
    X(0x17, Pop, None, 1, 0, 4, "discard the top of the stack")                                              \
    X(0x18, ToInteger, None, 1, 1, 4, "truncate to an integer")                                              \
    X(0x1C, GetVariable, None, 1, 1, 4, "read a variable by name or path")                                   \
    X(0x1D, SetVariable, None, 2, 0, 4, "write a variable by name or path")                                  \
    X(0x20, SetTarget2, None, 1, 0, 4, "tell-target by a path on the stack")                                 \
    X(0x21, StringAdd, None, 2, 1, 4, "concatenate two strings")                                             \
    X(0x22, GetProperty, None, 2, 1, 4, "read a clip property by index")                                     \
    X(0x23, SetProperty, None, 3, 0, 4, "write a clip property by index")                                    \
    X(0x24, CloneSprite, None, 3, 0, 4, "duplicate a clip to a depth")                                       \
    X(0x25, RemoveSprite, None, 1, 0, 4, "remove a duplicated clip")                                         \
    X(0x26, Trace, None, 1, 0, 4, "write a value to the trace output")                                       \
    X(0x27, StartDrag, None, -1, 0, 4, "start dragging a clip, optionally constrained")                      \
    X(0x28, EndDrag, None, 0, 0, 4, "stop dragging")                                                         \
    X(0x29, StringLess, None, 2, 1, 4, "string less-than")                                                   \
    X(0x2A, Throw, None, 1, 0, 7, "throw the top of the stack")                                              \
    X(0x2B, CastOp, None, 2, 1, 7, "the object if it is an instance of the class, else null")                \
    X(0x2C, ImplementsOp, None, -1, 0, 7, "declare the interfaces a constructor implements")                 \
    X(0x2D, FSCommand2, None, -1, 1, 7, "device command (mobile players; ignored here)")                     \
    X(0x30, RandomNumber, None, 1, 1, 4, "random integer below the operand")                                 \
    X(0x31, MBStringLength, None, 1, 1, 4, "length in characters")                                           \
    X(0x32, CharToAscii, None, 1, 1, 4, "code of the first character")                                       \
    X(0x33, AsciiToChar, None, 1, 1, 4, "character of a code")                                               \
    X(0x34, GetTime, None, 0, 1, 4, "milliseconds since the movie started")                                  \
    X(0x35, MBStringExtract, None, 3, 1, 4, "substring in characters")                                       \
    X(0x36, MBCharToAscii, None, 1, 1, 4, "code point of the first character")                               \
    X(0x37, MBAsciiToChar, None, 1, 1, 4, "character of a code point")                                       \
    X(0x3A, Delete, None, 2, 1, 5, "delete a member of an object")                                           \
    X(0x3B, Delete2, None, 1, 1, 5, "delete a variable from the scope chain")                                \
    X(0x3C, DefineLocal, None, 2, 0, 5, "define and set a local variable")                                   \
    X(0x3D, CallFunction, None, -1, 1, 5, "call a function by name")                                         \
    X(0x3E, Return, None, 1, 0, 5, "return from a function")                                                 \
    X(0x3F, Modulo, None, 2, 1, 5, "b % a")                                                                  \
    X(0x40, NewObject, None, -1, 1, 5, "construct by constructor name")                                      \
    X(0x41, DefineLocal2, None, 1, 0, 5, "declare a local variable")                                         \
    X(0x42, InitArray, None, -1, 1, 5, "build an array from the stack")                                      \
    X(0x43, InitObject, None, -1, 1, 5, "build an object from name/value pairs")                             \
    X(0x44, TypeOf, None, 1, 1, 5, "type name of a value")                                                   \
    X(0x45, TargetPath, None, 1, 1, 5, "target path of a clip")                                              \
    X(0x46, Enumerate, None, 1, -1, 5, "push the enumerable names of a variable")                            \
    X(0x47, Add2, None, 2, 1, 5, "addition or concatenation")                                                \
    X(0x48, Less2, None, 2, 1, 5, "abstract less-than")                                                      \
    X(0x49, Equals2, None, 2, 1, 5, "abstract equality")                                                     \
    X(0x4A, ToNumber, None, 1, 1, 5, "convert to a number")                                                  \
    X(0x4B, ToString, None, 1, 1, 5, "convert to a string")                                                  \
    X(0x4C, PushDuplicate, None, 1, 2, 5, "duplicate the top of the stack")                                  \
    X(0x4D, StackSwap, None, 2, 2, 5, "swap the two top values")                                             \
    X(0x4E, GetMember, None, 2, 1, 5, "read object[name]")                                                   \
    X(0x4F, SetMember, None, 3, 0, 5, "write object[name] = value")                                          \
    X(0x50, Increment, None, 1, 1, 5, "add one")                                                             \
    X(0x51, Decrement, None, 1, 1, 5, "subtract one")                                                        \
    X(0x52, CallMethod, None, -1, 1, 5, "call object[name](args)")                                           \
    X(0x53, NewMethod, None, -1, 1, 5, "construct with object[name]")                                        \
    X(0x54, InstanceOf, None, 2, 1, 6, "prototype chain test")                                               \
    X(0x55, Enumerate2, None, 1, -1, 6, "push the enumerable names of an object")                            \
    X(0x60, BitAnd, None, 2, 1, 5, "32-bit and")                                                             \
    X(0x61, BitOr, None, 2, 1, 5, "32-bit or")                                                               \
    X(0x62, BitXor, None, 2, 1, 5, "32-bit xor")                                                             \
    X(0x63, BitLShift, None, 2, 1, 5, "shift left")                                                          \
    X(0x64, BitRShift, None, 2, 1, 5, "arithmetic shift right")                                              \
    X(0x65, BitURShift, None, 2, 1, 5, "logical shift right")                                                \
    X(0x66, StrictEquals, None, 2, 1, 6, "equality without conversion")                                      \
    X(0x67, Greater, None, 2, 1, 6, "abstract greater-than")                                                 \
    X(0x68, StringGreater, None, 2, 1, 6, "string greater-than")                                             \
    X(0x69, Extends, None, 2, 0, 7, "set up a subclass prototype")                                           \
    X(0x81, GotoFrame, Frame, 0, 0, 3, "go to a frame number")                                               \
    X(0x83, GetURL, Url, 0, 0, 3, "open a URL in a window or level")                                         \
    X(0x87, StoreRegister, Register, 1, 1, 5, "copy the top of the stack to a register")                     \
    X(0x88, ConstantPool, Pool, 0, 0, 5, "define the constant pool")                                         \
    X(0x8A, WaitForFrame, WaitFrame, 0, 0, 3, "skip actions unless a frame is loaded")                       \
    X(0x8B, SetTarget, Target, 0, 0, 3, "tell-target by a literal path")                                     \
    X(0x8C, GoToLabel, Label, 0, 0, 3, "go to a frame label")                                                \
    X(0x8D, WaitForFrame2, WaitFrame2, 1, 0, 4, "skip actions unless a frame is loaded")                     \
    X(0x8E, DefineFunction2, Function2, 0, -1, 7, "define a function with registers")                        \
    X(0x8F, Try, Try, 0, 0, 7, "try/catch/finally block")                                                    \
    X(0x94, With, With, 1, 0, 5, "run a block with an object on the scope chain")                            \
    X(0x96, Push, Push, 0, -1, 4, "push literal values")                                                     \
    X(0x99, Jump, Branch, 0, 0, 4, "unconditional branch")                                                   \
    X(0x9A, GetURL2, Url2, 2, 0, 4, "open a URL from the stack, or load variables")                          \
    X(0x9B, DefineFunction, Function, 0, -1, 5, "define a function")                                         \
    X(0x9D, If, Branch, 1, 0, 4, "branch if true")                                                           \
    X(0x9E, Call, None, 1, 0, 4, "run the actions of a frame")                                               \
    X(0x9F, GotoFrame2, Frame2, 1, 0, 4, "go to a frame from the stack")

namespace engine::format {

// One macro list, ZV_ACTIONS, holds a row per action, and the declarations here give its columns
// their types. The code and name columns become the enumerators of ActionCode, the kind column
// names an ActionPayload, and ActionInfo has a field for each column but the code. A byte goes
// through action_info() to its row, whose payload kind tells which operand layout follows and so
// which fields of an ActionRecord are meaningful. ActionRecord::action() casts the raw byte, so an
// ActionCode can hold a value that matches no enumerator; the uint8_t base keeps that cast well
// defined.
enum class ActionCode : uint8_t {
// Takes all seven columns though it uses two, because an expander must accept exactly what a row
// passes. The Push row becomes "Push = 0x96,". Adding a column to the table means changing every
// macro handed to ZV_ACTIONS.
#define ZV_ACTION_ENUM(code, name, kind, pops, pushes, version, comment) name = code,
    // Two rows with one name fail to compile here, but two rows with one code do not: the enum
    // accepts them as aliases. The macro is undefined right after, so the name stays free for
    // other code.
    ZV_ACTIONS(ZV_ACTION_ENUM)
#undef ZV_ACTION_ENUM
};

// The layout of an action's payload (the bytes after code and length).
enum class ActionPayload : uint8_t {
    // Means that there are no operand fields to read. Call (0x9E) is of this kind too, although
    // SWF gives codes from 0x80 up a length field, so the kind alone does not settle how many
    // bytes the action takes.
    None, // no payload
    // Little-endian like all SWF integers: bytes 05 01 give frame 0x0105 = 261.
    Frame, // UI16 frame
    // Both strings are zero-terminated and lie back to back, so the target can be found only by
    // scanning past the end of the url.
    Url, // STRING url, STRING target
    // StoreRegister pops 1 and pushes 1 in the table because the stored value stays on the stack.
    Register, // UI8 register
    // The strings have no offsets, so entry n is reached by walking the n before it. A Push value
    // of type Constant is an index into this list.
    Pool, // UI16 count, count STRINGs
    // Three bytes. The skip count is in actions, not bytes, so finding the resume point means
    // decoding that many actions one after the other.
    WaitFrame, // UI16 frame, UI8 skip count
    // Same bytes as Label, and both land in str1; only the kind tells a clip path from a frame
    // label.
    Target, // STRING target
    Label, // STRING label
    // Has no frame field, unlike WaitFrame: the frame comes from the stack, which is why the row
    // pops 1.
    WaitFrame2, // UI8 skip count
    // The header ends with the code size; the body follows the action and is not counted in its
    // length. It runs from end() to end() + size.
    Function2, // DefineFunction2 header
    // Bit 2 of the flags chooses between a register byte and a name string, so the flags must be
    // read first. Flags 0x05 (4 + 1) mean a catch block whose value goes to a register, and no
    // finally block.
    Try, // flags, sizes, catch name or register
    // The size counts the block's bytes after this action, so the object leaves the scope chain at
    // end() + size.
    With, // UI16 size
    // No count is stored: type byte and value repeat until the payload is used up. The row
    // therefore has pushes of -1.
    Push, // typed values to the end
    // Signed, and measured from end(), not from the start. A five-byte Jump at offset 10 ends at
    // 15, so F1 FF (-15) leads to offset 0.
    Branch, // SI16 offset from the next action
    // One byte packs three things: 0xC1 is method 1 with bits 6 and 7 both set.
    Url2, // UI8 method and flags
    // Lacks the register count, the flags and the register of each parameter that Function2 has,
    // so every parameter is a named local.
    Function, // DefineFunction header
    // The bias is there only if bit 1 of the flags is set, so the payload is one byte or three.
    // Flags 0x03 mean play, with a bias following.
    Frame2, // UI8 flags, optional UI16 scene bias
};

// The default values describe a code without a row, such as 0x16.
struct ActionInfo {
    // Test this before printing it or relying on the other fields, since the defaults of an
    // unknown code look like a harmless action with no operands and no stack effect.
    const char* name = nullptr; // nullptr: not an action of SWF 3 to 8
    ActionPayload payload = ActionPayload::None;
    // Signed to make room for -1, which is a marker and not an amount: check for it before adding
    // up stack depth. With fixed values the net effect is pushes - pops, so SetMember (3, 0) gives
    // -3 and PushDuplicate (1, 2) gives +1.
    int8_t pops = 0;
    // DefineFunction and DefineFunction2 have -1 here because only an unnamed function leaves a
    // value on the stack.
    int8_t pushes = 0;
    // The lowest version in the table is 1, so 0 marks an unknown code. A test such as version <=
    // movie version passes for 0, so it cannot replace the check of name.
    uint8_t version = 0;
    // Never null by default, unlike name, so it can be printed for an unknown code.
    const char* comment = "";
};

// DefineFunction2 flag bits as they appear in the record (low byte first).
enum FunctionFlags : uint16_t {
    // These constants fit function_flags only in a Function2 record. Try keeps its own bits in the
    // same field, where 0x0004 means a catch register and not kPreloadArguments. The enum is
    // unscoped, so flags & kPreloadThis needs no cast. Stored bytes 2A 01 read as 0x012A: suppress
    // this, arguments and super, preload global.
    kPreloadThis = 0x0001,
    // A preload bit puts the value in a register, while a suppress bit keeps the named variable
    // from being created. They are separate bits, so one being clear does not imply the other is
    // set.
    kSuppressThis = 0x0002,
    kPreloadArguments = 0x0004,
    kSuppressArguments = 0x0008,
    kPreloadSuper = 0x0010,
    kSuppressSuper = 0x0020,
    // SWF fills registers from 1 upwards in the order of the preload bits here, skipping those not
    // set. With kPreloadThis and kPreloadRoot alone (0x0041), this is in register 1 and root in
    // register 2. Root, parent and global have no suppress bit.
    kPreloadRoot = 0x0040,
    kPreloadParent = 0x0080,
    // The only flag in the second byte; narrowing the flags to uint8_t would drop it.
    kPreloadGlobal = 0x0100,
};

// Information on a code; unknown codes have name == nullptr.
const ActionInfo& action_info(uint8_t code);

} // namespace engine::format
