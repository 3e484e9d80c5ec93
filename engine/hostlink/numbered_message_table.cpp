// engine/hostlink/numbered_message_table.cpp: the texts of the numbered
// engine messages. Users read these lines: keep them exactly as they are,
// leading and trailing blanks included.
#include "hostlink/numbered_message_table.h"

namespace kv::messages {

// Holds the wording of the engine's numbered messages as data: Fortran-style format strings, each
// table row pairing one with a number range, the arguments it prints and a string of flag letters.
// Code elsewhere reaches the rows through the span returned at the end. Adjacent literals join
// with no separator, so a literal ending in a slash before one starting with a slash gives a blank
// line. This listing stands outside the table and names no arguments: its caller must supply 13
// integers in the printed order, ND1 to ND6, ND8, ND10, ND13, then ND27 to ND30. In Fortran, I4
// holds at most 9999.
const char* const kDimensionListing =
  "(/' **** KORVA IS CURRENTLY DIMENSIONED AS FOLLOWS: ****'/"
  "/' VARIABLE   CURRENT         DIMENSIONED                     '"
  "/'   NAME      VALUE           QUANTITY                       '"
  "/'                                                              '"
  "/'    ND1     ',I4,'    # of Nodes Per Subsystem                '"
  "/'    ND2     ',I4,'    # of Subsystems                         '"
  "/'    ND3     ',I4,'    # of Windings Per Transformer           '"
  "/'    ND4     ',I4,'    # of Transformers                       '"
  "/'    ND5     ',I4,'    # of Phases or Modes Per T-line         '"
  "/'    ND6     ',I4,'    # of T-lines and Cables                 '"
  "/'    ND8     ',I4,'    # of Pole/Zeroes for tline Curve Fit    '/"
  "/'    ND10  ',I6,'    # of Stor Locations (STOR)              '"
  "/'    ND13    ',I4,'    # of PGB Output Channels                '"
  "/'    ND27  ',I6,'    # of Logical Stor Locations (STORL)     '"
  "/'    ND28  ',I6,'    # of Integer Stor Locations (STORI)     '"
  "/'    ND29  ',I6,'    # of Real    Stor Locations (STORF)     '"
  "/'    ND30  ',I6,'    # of Complex Stor Locations (STORC)     '/"
  "/' IF ANY OF THESE DIMENSIONS HAVE BEEN EXCEEDED, THEN'"
  "/' YOU MAY HAVE SOME CUSTOM MODELS WITH IMPROPER TELMA SCRIPT'"
  "/' DIRECTIVES.')";

namespace {

// Numbers 1-100 are data-file errors (the header comes first), 101-110
// warnings and console responses, 201-249 run information, 251-276
// component warnings, 301-321 console prompts, 402 and up fatal errors.
const NumberedMessage kMessages[] = {
    {1, 1, "(/' **** MAXIMUM OF 200 SEQUENTIAL COMMENT LINES ARE ALLOWED :( ****')",
           "", "LT"},
    {2, 2, "(/' **** INVALID DATA LINE ****'"
           "/'     ( DID YOU REMEMBER THE TERMINATING ''/'' AT THE END OF ALL DATA LINES? )'"
           "/'     ( DID YOU PLACE A ''C'' OR ''c'' AT THE BEGINNING OF COMMENT CARDS? )'"
           "/'     ( DID YOU PLACE AN ''O'' WHERE A ''0'' SHOULD HAVE BEEN? )')",
           "", "LT"},
    {3, 3, "(/' **** INVALID DATA LINE ****'"
           "/'     ( DID YOU REMEMBER THE TERMINATING ''/'' AT THE END OF ALL DATA LINES? )'"
           "/'     ( DID YOU PLACE A ''C'' OR ''c'' AT THE BEGINNING OF COMMENT CARDS? )'"
           "/'     ( DID YOU PLACE AN ''O'' WHERE A ''0'' SHOULD HAVE BEEN? )')",
           "", "LT"},
    {4, 4, "(/' **** END OF FILE REACHED! **** ')",
           "", "T"},
    {5, 5, "(/' **** CANNOT READ THE FIRST LINE ( TITLE ) ! **** ')",
           "", "T"},
    {6, 6, "(/' **** YOU HAVE MORE THAN ',I3,' SUBSYSTEMS ! **** ')",
           "i1", "DLT"},
    {7, 7, "(/' **** YOU HAVE OVER ',I4,' NODES IN SUBSYSTEM ',I3,'! ****')",
           "i1,i2", "DLT"},
    {8, 8, "(/' **** THE INITIAL NODE VOLTS IN SUBSYSTEM ',I4,' ARE NOT ENTERED AS REAL NUMBERS! ****'"
           "/'      ( OR HAVE THEY BEEN FORGOTTEN? )')",
           "i1", "LT"},
    {9, 9, "(/' **** YOU HAVE OVER ',I4,' +VE BRANCHES IN SUBSYSTEM ',I3,'! ****')",
           "i1,i2", "DLT"},
    {10, 10, "(/' **** YOU HAVE MORE THAN ONE PARALLEL BRANCH BETWEEN POSITIVE NODES! ****')",
             "", "LT"},
    {11, 11, "(/' **** YOU HAVE RLC PARAMETERS IN SERIES BETWEEN +VE NODES:( ****')",
             "", "LT"},
    {12, 12, "(/' **** ALL R, L AND C VALUES ARE 0.0 FOR THIS BRANCH! ****')",
             "", "LT"},
    {13, 13, "(/' **** YOU HAVE OVER ',I4,' -VE BRANCHES IN SUBSYSTEM ',I3,'! ****')",
             "i1,i2", "DLT"},
    {14, 14, "(/' **** YOU HAVE RLC PARAMETERS IN SERIES IN A THEV. SOURCE BRANCH! ****')",
             "", "LT"},
    {15, 15, "(/' **** YOU HAVE OVER ',I4,' THEV. SOURCES IN SUBSYSTEM ',I3,'! ****')",
             "i1,i2", "DLT"},
    {16, 16, "(/' **** YOU HAVE ENTERED INVALID SCREEN PLOT LIMITS! ****')",
             "", "LT"},
    {17, 17, "(/' **** THE RESISTANCE IN A THEVININ SOURCE IS NOT ENTERED AS A REAL NUMBER! ****'"
             "/' ( NOTE: THEV. SOURCE DATA SHOULD BE IN FORM:   IFR  R  L  C  ES  CS !')",
             "", "LT"},
    {18, 18, "(/' **** AN IMPROPER PRINT STEP HAS BEEN ENTERED! ****'"
             "/'      ( PRINT MUST BE > DELT )'"
             "/'      ( DID YOU REMEMBER TO ENTER A TITLE? )')",
             "", "LT"},
    {19, 19, "(/' **** AN IMPROPER FINISH TIME HAS BEEN ENTERED! ****'"
             "/'      ( FINTIM MUST BE > DELT )')",
             "", "LT"},
    {20, 20, "(/' **** PROBLEM WRITING TO OUTPUT FILE : ',A,' ! ****')",
             "t15", "T"},
    {21, 21, "(/' **** AN IMPROPER TIME STEP HAS BEEN ENTERED! ****'"
             "/'      ( DELT MUST BE > 0.0 )')",
             "", "LT"},
    {22, 22, "(/' **** YOU HAVE REFERENCED NODE ',I4,' ON THIS DATA CARD.  ****'"
             "/'      THE FIRST CARD FOR SUBSYSTEM ',I3,' SAYS YOU HAVE ONLY ',I4,' NODES!')",
             "i1,i2,i3", "LT"},
    {23, 23, "(/' **** YOU HAVE MORE THAN ONE PARALLEL THEVININ SOURCE AT THE SAME NODE! ****')",
             "", "LT"},
    {24, 24, "(/' **** INVALID DATA LINE ****'"
             "/'      CHECK MUTUAL DATA IN SS ',I4,' .'"
             "/'     ( DID YOU REMEMBER THE TERMINATING ''/'' AT THE END OF ALL DATA LINES? )'"
             "/'     ( DID YOU PLACE A ''C'' OR ''c'' AT THE BEGINNING OF COMMENT CARDS? )'"
             "/'     ( DID YOU PLACE AN ''O'' WHERE A ''0'' SHOULD HAVE BEEN? )')",
             "i1", "LT"},
    {25, 25, "(/' **** YOU HAVE OVER ',I4,' PHASES IN A TRANSFORMER IN SUBSYSTEM ',I3,'! ****')",
             "i1,i2", "DLT"},
    {26, 26, "(/' **** INVALID NUMBER OF TRANSFORMER WINDINGS IN SUBSYSTEM ',I3,'! ****')",
             "i1", "LT"},
    {27, 27, "(/' **** YOU HAVE OVER ',I4,' SETS OF MUTUALLY COUPLED BRANCHES! ****')",
             "i1", "DLT"},
    {28, 28, "(/' **** TRANSFORMER WINDING NODE NUMBERS EXCEED THE NUMBER OF NODES IN SUBSYSTEM # ',I3,'! ****')",
             "i1", "LT"},
    {29, 29, "(/' **** WINDING NODE NUMBERS ARE NEGATIVE OR ARE BOTH 0 IN TRANSFORMER IN SUBSYSTEM # ',I3,'! ****')",
             "i1", "LT"},
    {30, 30, "(/' **** YOU HAVE OVER ',I4,' DISTRIBUTED TRANSMISSION LINES:( ****')",
             "i1", "DLT"},
    {31, 31, "(/' **** THERE ARE MORE THAN ',I4,' PHASES ON LINE # ',I4,'! ****')",
             "i1,i2", "DLT"},
    {32, 32, "(/' **** INVALID SUBSYSTEM NUMBER ON SENDING END OF LINE # ',I4,'! ****')",
             "i1", "LT"},
    {33, 33, "(/' **** INVALID SUBSYSTEM NUMBER ON RECEIVING END OF LINE # ',I4,'! ****')",
             "i1", "LT"},
    {34, 34, "(/' **** THE FREQUENCY POINTS FOR LINE ',I3,' ARE NOT CORRECT! ****'"
             "/'Check the Line/Cable Constants Sub-Page for the Line'"
             "/'Model Options (Bergeron, Fre-Dep Phase, Fre-Dep Mode)!'"
             "/'Ensure Fhigh is > Flow!')",
             "i1", "LT"},
    {35, 35, "",
             "", "LT"},
    {36, 36, "(/' **** ',I5,' TIME STEPS ARE REQUIRED FOR LINE ',I3,'! ****'"
             "/'       ONLY ',I4,' HAVE BEEN DIMENSIONED!')",
             "i1,i2,i3", "DLT"},
    {37, 37, "(/' **** INVALID DATA LINE ****'"
             "/'      CHECK DISTRIBUTED TRANSMISSION LINE DATA. '"
             "/'     ( DID YOU REMEMBER THE TERMINATING ''/'' AT THE END OF ALL DATA LINES? )'"
             "/'     ( DID YOU PLACE A ''C'' OR ''c'' AT THE BEGINNING OF COMMENT CARDS? )'"
             "/'     ( DID YOU PLACE AN ''O'' WHERE A ''0'' SHOULD HAVE BEEN? )')",
             "", "LT"},
    {38, 38, "(/' **** YOU HAVE REFERENCED NODE ',I4,' IN YOUR TRANSMISSION LINE DATA! ****'"
             "/'      THE FIRST CARD FOR SUBSYSTEM ',I3,' SAYS YOU HAVE ONLY ',I4,' NODES!')",
             "i1,i2,i3", "LT"},
    {39, 39, "(/' **** INVALID NODE NUMBERS FOR LINE # ',I4,'! ****')",
             "i1", "LT"},
    {40, 40, "",
             "", "C"},
    {101, 101, "(/' **** NON-VALID RESPONSE ****')",
               "", ""},
    {102, 102, "(/' **** PLEASE TRY AGAIN ****')",
               "", ""},
    {103, 103, "(/' **** INPUT FILE ',A,' DOES NOT EXIST! ****'/)",
               "t10", ""},
    {104, 104, "(/' **** YOU HAVE ASKED FOR MORE THAN THE DIMENSIONED NUMBER OF OUTPUT CHANNELS (',I4,')! ****'"
               "/'      ONLY THE MAXIMUM WILL BE PROVIDED!'"
               "/' **** PLEASE ENSURE THAT NO PGB NUMBER GREATER THAN ',I4,' IS REFERENCED! ****')",
               "i1,i1", "C"},
    {105, 105, "(/' **** THE LAST LINE IN THE DATA FILE SHOULD BE VARS! ****'"
               "/'      THEY HAVE BEEN ASSUMED TO BE 0.0!')",
               "", "C"},
    {106, 106, "(/' **** PROBLEM WITH SNAP-SHOT FILE ',A,' ! ****'"
               "/'      ( DOES THIS FILE EXIST? )'"
               "/'      PLEASE RE-ENTER SNAP FILE NAME:')",
               "t10", "M"},
    {107, 107, "(/' **** INCOMPATIBLE SNAP-SHOT FILE ',A,' ! ****'"
               "/'      THIS SNAPSHOT WAS WRITTEN WITH A DIFFERENT VERSION OF KORVA!'"
               "/'      PLEASE TAKE A NEW SNAP-SHOT WITH THIS VERSION')",
               "t10", "M"},
    {108, 108, "(/' **** THIS IS YOUR LAST CHANCE! ****'/)",
               "", ""},
    {109, 109, "(/' **** CHECK TRAVEL TIME DATA ON LINE ',I3,' MODE ',I3,'! ****'"
               "/'      THE TRAVEL TIME IS LESS THAN ONE TIME STEP FOR THIS MODE!'"
               "/'      IT HAS BEEN CHANGED TO ONE TIME STEP!')",
               "i1,i2", "C"},
    {110, 110, "",
               "", "C"},
    {201, 201, "(/' **** ',I4,' MULTIPLE RUNS ARE COMPLETED ****'"
               "/' **** NOW TO GENERATE OUTPUT FOR THE OPTIMUM RUN ****'/)",
               "i1", ""},
    {202, 202, "(/' **** MULTIPLE RUN # ',I4,' STARTING ****'/)",
               "i1", ""},
    {203, 203, "(/'Number of Matrix Switchings in SS# ',I3,' is: ',I8)",
               "i1,i2", ""},
    {204, 204, "(/' **** RUN # ',I4,' COMPLETED OUT OF ',I4,' TOTAL ****'/)",
               "i1,i2", ""},
    {205, 205, "('      VAR(',I4,') IS = ',G14.8)",
               "i1,r1", ""},
    {206, 206, "('      PGB(',I4,') WAS = ',G14.8,' FOR THIS RUN ')",
               "i1,r1", ""},
    {207, 207, "('      THE ',A,'IMUM PGB # SO FAR = ',G14.8,'.'"
               "/'      THIS WAS GENERATED DURING RUN # ',I4//)",
               "t3,r1,i1", ""},
    {208, 214, "(/' **** SNAPSHOT WRITTEN TO FILE: ',A/)",
               "t32", ""},
    {215, 215, "(A)",
               "t72", ""},
    {216, 216, "(/' ****  TIME IS PLOTTED IN MICROSECONDS ****'/)",
               "", ""},
    {217, 217, "('           ',A)",
               "t53", ""},
    {218, 218, "(F11.6,A)",
               "r1,t53", ""},
    {219, 219, "(' => This run is ',I3,'% complete.')",
               "i1", ""},
    {220, 220, "(/'          ',G10.3,'                                       ',G10.3)",
               "r1,r2", ""},
    {221, 221, "(/' **** WARNING!  --- ',I7,' OUTPUT POINTS WILL BE GENERATED! ****'"
               "/'                MORE THAN 2000 POINTS IS CONSIDERED EXCESSIVE !')",
               "i1", "C"},
    {222, 222, "(/' **** PROBLEM IN READING OFFENDING DATA LINE FROM INPUT FILE! ****'/)",
               "", ""},
    {223, 223, "(' **** MATRIX TRIANGULARIZED ',I5,'TH TIME IN SUBSYSTEM: ',I4,' ( AT NODE ',I4,' ! ) ****')",
               "i1,i2,i3", ""},
    {224, 224, "('Voltage chatter in ss# ',I3,' node# ',I5)",
               "i1,i2", ""},
    {225, 225, "(' **** CHATTER DETECTED IN CURRENT FROM NODE ',I4,' TO GROUND IN SS ',I3,' ! ****')",
               "i1,i2", ""},
    {226, 226, "(' **** CHATTER DETECTED IN CURRENT FROM NODE ',I4,' TO NODE ',I4,' IN SS ',I3,' ! ****')",
               "i1,i2,i3", ""},
    {227, 227, "('Current chatter in ss#',I3,' br# ',I5)",
               "i1,i2", ""},
    {228, 228, "(/' **** WARNING!  --- ',I7,' OUTPUT POINTS WILL BE GENERATED DURING THE LAST MULTIPLE RUN! ****'"
               "/'                MORE THAN 2000 POINTS IS CONSIDERED EXCESSIVE !')",
               "i1", "C"},
    {229, 229, "(/' **** WARNING!  --- ',I7,' SNAP FILES WILL BE WRITTEN TO DIFFERENT FILES DURING THE LAST MULTIPLE RUN! ****'"
               "/'                MORE THAN 10 IS CONSIDERED EXCESSIVE !')",
               "i1", "C"},
    {230, 230, "(/' **** WARNING!  --- ',I7,' SNAP FILES WILL BE WRITTEN TO DIFFERENT FILES! ****'"
               "/'                MORE THAN 10 IS CONSIDERED EXCESSIVE !')",
               "i1", "C"},
    {231, 231, "(////'--------------------------------------------------------'"
               "/'    KORVA  Version ',F4.2"
               "/'--------------------------------------------------------')",
               "r1", ""},
    {232, 232, "(/' KORVA AC & DC Simulation run on ',I4,'-',I2.2,'-',I2.2)",
               "i1,i2,i3", ""},
    {233, 233, "(' The Current Time is  ',I2.2,':',I2.2,':',I2.2//)",
               "i1,i2,i3", ""},
    {234, 234, "(/'         Input file: ',A)",
               "t34", ""},
    {235, 235, "(/'           Snapshot: ',A)",
               "t20", ""},
    {236, 236, "('        Output file: ',A)",
               "t34", ""},
    {237, 237, "('Multiple run output: ',A)",
               "t34", ""},
    {238, 238, "(/'         Start Date: ',I4,'-',I2.2,'-',I2.2)",
               "i1,i2,i3", ""},
    {239, 239, "('         Start Time: ',I2.2,':',I2.2,':',I2.2)",
               "i1,i2,i3", ""},
    {240, 240, "('          Stop Time: ',I2.2,':',I2.2,':',I2.2)",
               "i1,i2,i3", ""},
    {241, 241, "('     Total CPU Time: ',I2.2,':',I2.2,':',I2.2//)",
               "i1,i2,i3", ""},
    {242, 242, "(/' **** SIN WAVE SIGNAL OF FREQ = ',G11.4,' & AMPLITUDE ',G11.4,' ****')",
               "r1,r2", ""},
    {243, 243, "(/' **** SQUARE WAVE SIGNAL OF FREQ = ',G11.4,' & AMPLITUDE ',G11.4,' ****')",
               "r1,r2", ""},
    {244, 244, "(/' ****',I3,' HARMONIC FUNCTION GENERATOR BASED ON F =',G11.4,' ****')",
               "i1,r1", ""},
    {245, 245, "(' AND STARTING AT F =',G11.4,' HERTZ.')",
               "r1", ""},
    {246, 246, "(' **** EACH HARMONIC HAS AN AMPLITUDE OF ',G11.4)",
               "r1", ""},
    {247, 247, "(' ',I2,' PERIODS OF ',G11.4,'SECS START AT TIME =',G11.4)",
               "i1,r1,r2", ""},
    {248, 248, "(' **** YOU HAVE A MISTAKE IN THE SGEN11 ARGUMENTS! ****'"
               "/'      SGEN11 IS THEREFORE INOPERATIVE FOR THIS CASE')",
               "", "C"},
    {249, 249, "(/' **** WARNING ****'"
               "/' CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM ',I3,' CONNECTED TO BUSSES:  ',I3,' ',I3,' ',I3)",
               "n,i1,i2,i3", ""},
    {251, 251, "(' PARAMETER XA EXCEEDS RANGE 0.05<XA<0.35')",
               "", "C"},
    {252, 252, "(' PARAMETER XMD EXCEEDS RANGE 0.50<XMD<2.0')",
               "", "C"},
    {253, 253, "(' PARAMETER XKF EXCEEDS RANGE 0.0<XKF<2.0')",
               "", "C"},
    {254, 254, "(' PARAMETER XF EXCEEDS RANGE 0.02<XF<0.4')",
               "", "C"},
    {255, 255, "(' PARAMETER XMQ EXCEEDS RANGE 0.1<XMQ<1.5')",
               "", "C"},
    {256, 256, "(' PARAMETER XKQ EXCEEDS RANGE 0.04<XKQ<0.5')",
               "", "C"},
    {257, 257, "(' PARAMETER RA EXCEEDS RANGE 0.0<RA<0.1')",
               "", "C"},
    {258, 258, "(' PARAMETER RF CANNOT BE ZERO  0.0001<RF<0.1')",
               "", "C"},
    {259, 259, "(' PARAMETER RKD EXCEEDS RANGE 0.001<RKD<0.1')",
               "", "C"},
    {260, 260, "(' PARAMETER RKQ EXCEEDS RANGE 0.001<RKQ<0.1')",
               "", "C"},
    {261, 261, "(' DAMPING SHOULD BE IN THE RANGE 0.0<D<0.05'"
               "/' IT HAS BEEN DIVIDED BY W0 ')",
               "", "C"},
    {262, 262, "(' CONSPD ARGUMENT VALUE SHOULD BE ENTERED IN RAD/SEC')",
               "", "C"},
    {263, 263, "(' FWAV22 MEASURING ',F6.2,'KV BUS DETECTS',F5.3,' PU UNBALANCE')",
               "r1,r2", ""},
    {264, 264, "(' ***WARNING*** SATURATION CURVE NOT MONOTONIC ( MAC100/SQC100 )')",
               "", "C"},
    {265, 265, "(/' ***WARNING*** SUBROUTINE SVG168 REQUIRES THAT SIZE=1.0'"
               "/' IF THE SYSTEM AND COMPENSATOR SUBSYSTEMS ARE THE SAME.'"
               "/'   SIZE HAS BEEN RESET TO 1.0 AND WE WILL CONTINUE.'/)",
               "", "C"},
    {266, 266, "(/' ***WARNING*** SUBROUTINE SVG81  REQUIRES THAT SIZE=1.0'"
               "/' IF THE SYSTEM AND COMPENSATOR SUBSYSTEMS ARE THE SAME.'"
               "/'   SIZE HAS BEEN RESET TO 1.0 AND WE WILL CONTINUE.'/)",
               "", "C"},
    {267, 267, "(/' *** CHECK DIODE2 BETWEEN NODES ',I3,' & ',I3,' IN SUBSYSTEM ',I3"
               "/' MAY BE NUMERICALLY UNSTABLE SINCE IDK = 1')",
               "i1,i2,i3", "C"},
    {268, 268, "(' **** SAFETY TURN OFF IN THYR25 BETWEEN NODES ',I3,' AND ',I3,' IN SS ',I3,' !')",
               "i1,i2,i3", ""},
    {269, 269, "(/' ***WARNING*** SUBROUTINE TSC123 REQUIRES THAT SIZE=1.0'"
               "/' IF THE SYSTEM AND COMPENSATOR SUBSYSTEMS ARE THE SAME.'"
               "/'   SIZE HAS BEEN RESET TO 1.0 AND WE WILL CONTINUE.'/)",
               "", "C"},
    {270, 270, "(//' **** SCREEN PRINT PLOTTING, MATRIX TRIANGULARIZATION,'"
               "/' AND CHATTER DETECTION MESSAGES HAVE BEEN DISABLED! ****'/)",
               "", ""},
    {271, 271, "(//' ****  WARNING!  ****'"
               "/' ****  THIS RUN DOES NOT GENERATE ANY OUTPUT!  ****'/)",
               "", ""},
    {272, 272, "(' ****** TRANSITION TO CONSTANT VOLTAGE IN SARC20! *****'"
               "/'    VIGN = ',F12.6,'   VP IS ',F12.6)",
               "r1,r2", ""},
    {273, 273, "(' ****** TRANSITION TO SLOPED REGION IN SARC20! *****'"
               "/'    VIGN = ',F12.6,'   VP IS ',F12.6)",
               "r1,r2", ""},
    {274, 274, "(' *** ARC RE-ESTABLISHED AT ',F12.6,' KV. (SARC20) *** ')",
               "r1", ""},
    {275, 275, "(' *** VIGN = ',F12.6,', VP = ',F12.6/)",
               "r1,r2", ""},
    {276, 276, "(' ****** WARNING! TOO MANY POLE/ZEROES FOR THE'"
               "/'FREQUENCY DEPENDENT LINE MODEL HAVE BEEN ENTERED!'"
               "/'ONLY ',I3,' POINTS WILL BE USED!')",
               "i1", ""},
    {301, 301, "(/' IS CASE STARTING FROM DATA INPUT OR SNAPSHOT? '"
               "/' ENTER 0 FOR DATA,  1 FOR SNAPSHOT:')",
               "", ""},
    {302, 302, "(/' IS A SNAPSHOT REQUIRED? '"
               "/' ENTER 0 FOR NO SNAPSHOT,'"
               "/'       1 FOR A SINGLE SNAP,'"
               "/'      -1 FOR INCREMENTAL SNAPS TO SAME FILE,'"
               "/'      -2 FOR INCREMENTAL SNAPS TO NEW FILES:')",
               "", ""},
    {303, 303, "(/' ENTER INCREMENTAL TIME TO FIRST SNAPSHOT:')",
               "", ""},
    {304, 304, "(/' ENTER FILENAME FOR END OF RUN SNAPSHOT:')",
               "", ""},
    {305, 305, "(/' ENTER MAP FILE NAME:')",
               "", ""},
    {306, 306, "(/' DO YOU WANT TO RE-LABEL THE OUTPUT OF TIME TO START AT 0.0,'"
               "/' OR DO YOU WANT TIME TO START AT THE SNAPSHOT TIME?'"
               "/' ( THE VARIABLE ''TIME'' IS NOT RE-LABELLED, ONLY THE OUTPUT OF TIME )'"
               "/' ENTER 0 TO NOT RE-LABEL TIME,'"
               "/' ENTER 1 TO RE-LABEL TIME TO START FROM 0.0: ')",
               "", ""},
    {307, 307, "(/' IS OUTPUT FILE REQUIRED?'"
               "/' ENTER 0 FOR NO OUTPUT FILE,'"
               "/'       1 TO WRITE AN OUTPUT FILE:')",
               "", ""},
    {308, 308, "(/' ENTER OUTPUT FILE NAME:')",
               "", ""},
    {309, 309, "(/' TO WRITE A SCREEN PLOT, ENTER 1,'"
               "/' ENTER 0 TO PREVENT A SCREEN PLOT: ')",
               "", ""},
    {310, 310, "(/' ENTER NUMBER OF RUNS REQUIRED:')",
               "", ""},
    {311, 311, "(/' ENTER NUMBER OF FIRST VAR TO BE VARIED, AND IT''S MIN AND MAX VALUES: ')",
               "", ""},
    {312, 312, "(/' ENTER NUMBER OF SECOND VAR TO BE VARIED, AND IT''S MIN AND MAX VALUES: ')",
               "", ""},
    {313, 313, "(/' ENTER: 0 FOR RANDOM, 1 FOR SEQUENTIAL VARIATION OF VAR NUMBERS: ')",
               "", ""},
    {314, 314, "(/' ENTER OUTPUT PGB COLUMN NUMBER ( 1 - ',I4,' ) TO BE MAXIMIZED OR MINIMIZED:')",
               "i1", ""},
    {315, 315, "(/' ENTER: 0 TO MINIMIZE, 1 TO MAXIMIZE +VE OUTPUT:')",
               "", ""},
    {316, 316, "(/' ONLY THE LAST RUN OF MULTIPLE RUNS CAN PRODUCE A SCREEN PLOT.')",
               "", ""},
    {317, 317, "(/' ENTER FILENAME TO PICK UP SNAPSHOT:')",
               "", ""},
    {318, 318, "(/' THIS CASE WILL START AT T = ',G13.6,' SECONDS'"
               "/' ENTER NEW FINISH TIME:')",
               "r1", ""},
    {319, 319, "(/' ',I4,' OUTPUT CHANNELS WILL BE PRINTED, ENTER NEW NUMBER OF CHANNELS:')",
               "i1", ""},
    {320, 320, "(/' YOU ARE LIMITED TO ',I4,' OUTPUT CHANNELS, TRY AGAIN')",
               "i1", ""},
    {321, 321, "(/' ENTER NUMBER OF VARIABLES TO VARY DURING MULTIPLE RUNS ( 1 OR 2 ):')",
               "", ""},
    {402, 402, "(/' **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****'/)",
               "", "T"},
    {403, 403, "(//' *************************************************'"
               "/' ** DISCREPANCY FOUND BETWEEN ARRAY DIMENSIONING'"
               "/' PARAMETERS IN KORVA MAINLINE AND SUBROUTINE ',A,'!'/"
               "/' PROBABLE CAUSE : MAINLINE AND ',A,' WERE COMPILED'"
               "/' WITH DIFFERENT VERSIONS OF KOR.E!'"
               "/' *************************************************')",
               "t6,t6", "T"},
    {404, 404, "(/' **** YOU HAVE USED ',I5,' LOCATIONS IN YOUR STOR ARRAY, BUT ONLY ',I5,' ARE DIMENSIONED! ****')",
               "i1,i2", "NT"},
    {405, 405, "(/' **** INTERFACE BRANCH FOR B6P110 VALVE GROUP # ',I3,'IN SUBSYSTEM ',I3,' IS NOT'"
               "/'      SPECIFIED IN THE DATA FILE! ****')",
               "i1,i2", "T"},
    {406, 406, "(/' ****',I3,'BY',I3,'MATRIX GREATER THAN ',I3,' BY ',I3"
               "/'      CHECK DISTRIBUTED LINE INPUT DATA')",
               "i1,i1,i2,i2", "T"},
    {407, 407, "(' DIAGONAL ELEMENT',I3,'IN',I3,'BY',I3,'MATRIX IS 0'"
               "/'      CHECK DISTRIBUTED LINE INPUT DATA')",
               "i1,i2,i2", "T"},
    {408, 408, "(/' **** CHECK INPUT DATA FOR ESYS65 ! ***'"
               "/' IMPEDANCE Z1 IS < .001% OF BASE IMPEDANCE !'"
               "/' * ERROR IN ESYS65 CONNECTED TO NODES ',I3,' ,',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' *'/)",
               "i1,i2,i3,n", "T"},
    {409, 409, "(/' **** CHECK INPUT DATA FOR ESYS65 ! ***'"
               "/' IMPEDANCE Z0 IS < .001% OF BASE IMPEDANCE !'"
               "/' * ERROR IN ESYS65 CONNECTED TO NODES ',I3,' ,',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' *'/)",
               "i1,i2,i3,n", "T"},
    {410, 410, "(/' **** CHECK INPUT DATA FOR ESYS65 ! ***'"
               "/' THE HARMONIC NUMBER RN MUST BE A REAL NUMBER > 2.0 ! '"
               "/' * ERROR IN ESYS65 CONNECTED TO NODES ',I3,' ,',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' *'/)",
               "i1,i2,i3,n", "T"},
    {411, 411, "(/' **** G6P110 VALVE BETWEEN NODES ',I3,' AND ',I3,' IN SUBSYSTEM ',I3"
               "/' IS NOT CORRECTLY ENTERED. CHECK DATA FILE & G6P110 ARGUMENT LIST')",
               "i1,i2,i3", "T"},
    {412, 412, "(/' **** WARNING ****'"
               "/' CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM ',I3,' CONNECTED TO BUSSES: ',I3,' ',I3,' ',I3,' '"
               "/' PARAMETER X1 MUST BE LESS THEN XD,XD1, AND XD11 !')",
               "n,i1,i2,i3", "T"},
    {413, 413, "(/' **** WARNING ****'"
               "/' CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM ',I3,' CONNECTED TO BUSSES: ',I3,' ',I3,' ',I3,' '"
               "/' PARAMETERS XD,XD1,AND XD11 MUST OBEY: XD>XD1>XD11 !')",
               "n,i1,i2,i3", "T"},
    {414, 414, "(/' **** WARNING ****'"
               "/' CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM ',I3,' CONNECTED TO BUSSES: ',I3,' ',I3,' ',I3,' '"
               "/' PARAMETERS XQ,AND XQ11 MUST OBEY: XQ>XQ11 !')",
               "n,i1,i2,i3", "T"},
    {415, 415, "(' PARAMETER RF CANNOT BE ZERO  0.0001<RF<0.1')",
               "", "T"},
    {416, 416, "(' VOLT BASE TOO LOW AT ',G13.8,' KV')",
               "r1", "T"},
    {417, 417, "(' CURRENT BASE TOO LOW AT ',G13.8,' KA')",
               "r1", "T"},
    {418, 418, "(' INERTIA MUST BE GREATER THAN 0.0')",
               "", "T"},
    {419, 419, "(' ROTOR SPEED BASE CANNOT BE ZERO')",
               "", "T"},
    {420, 420, "(/' *************************************************'"
               "/' ************ ERROR IN FUNCTION Q3PH2! ***********'"
               "/'   YOU CANNOT MONITOR THE REACTIVE POWER AT GROUND'"
               "/' BECAUSE THE VOLTAGE IS 0.0!'"
               "/' PLEASE CORRECT DATA AND DSDYN FILES.'"
               "/' *************************************************')",
               "", "T"},
    {421, 421, "(/' *************************************************'"
               "/' ************ ERROR IN FUNCTION P3PH2! ***********'"
               "/'   YOU CANNOT MONITOR THE REAL POWER AT GROUND'"
               "/' BECAUSE THE VOLTAGE IS 0.0!'"
               "/' PLEASE CORRECT DATA AND DSDYN FILES.'"
               "/' *************************************************')",
               "", "T"},
    {422, 422, "(/' **** YOU HAVE EITHER TS, WO OR VR EQUAL ZERO ****'"
               "/'      IN ARGUMENT OF FWAV22 SUBROUTINE')",
               "", "T"},
    {423, 423, "(/' **** ERROR IN SVG168 ****  -   CHECK FREQ VALUE.')",
               "", "T"},
    {424, 424, "(/' **** ERROR IN SVG168 ****  -   CHECK  VP  VALUE.')",
               "", "T"},
    {425, 425, "(/' **** ERROR IN SVG81  ****  -   CHECK FREQ VALUE.')",
               "", "T"},
    {426, 426, "(/' **** ERROR IN SVG81  ****  -   CHECK  VP  VALUE.')",
               "", "T"},
    {427, 427, "(/' **** SWINT5 REQUIRES A RESISTANCE TO BE ENTERED IN THE DATA FILE!'"
               "/' CHECK SWINT5 DATA BETWEEN NODES ',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' !')",
               "i1,i2,i3", "T"},
    {428, 428, "(/' **** MINIMUM SWITCH RESISTANCE ALLOWED IS 0.005 OHMS !'"
               "/' CHECK SWINT5 DATA BETWEEN NODES ',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' !')",
               "i1,i2,i3", "T"},
    {429, 429, "(/' **** SWITCH ON RESISTANCE MUST BE < OFF RESISTANCE !'"
               "/' CHECK SWINT5 DATA BETWEEN NODES ',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' !')",
               "i1,i2,i3", "T"},
    {430, 430, "(/' **** ONLY UP TO THREE THYR25,SWINT5 OR VZNINT CALLS ARE ALLOWED BETWEEN ANY TWO NODES!'"
               "/' CHECK SWINT5 DATA BETWEEN NODES ',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' !')",
               "i1,i2,i3", "T"},
    {431, 431, "(/' *** CHECK DIODE2 BETWEEN NODES ',I3,' & ',I3,' IN SUBSYSTEM ',I3"
               "/' BRANCH INCORRECTLY SPECIFIED!')",
               "i1,i2,i3", "T"},
    {432, 432, "(/' **** THYR25 REQUIRES A RESISTANCE TO BE ENTERED IN THE DATA FILE!'"
               "/' CHECK THYR25 DATA BETWEEN NODES ',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' !')",
               "i1,i2,i3", "T"},
    {433, 433, "(/' **** MINIMUM SWITCH RESISTANCE ALLOWED IS 0.005 OHMS !'"
               "/' CHECK THYR25 DATA BETWEEN NODES ',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' !')",
               "i1,i2,i3", "T"},
    {434, 434, "(/' **** SWITCH ON RESISTANCE MUST BE < OFF RESISTANCE !'"
               "/' CHECK THYR25 DATA BETWEEN NODES ',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' !')",
               "i1,i2,i3", "T"},
    {435, 435, "(/' **** ONLY UP TO THREE THYR25,SWINT5 OR VZNINT CALLS ARE ALLOWED BETWEEN ANY TWO NODES!'"
               "/' CHECK THYR25 DATA BETWEEN NODES ',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' !')",
               "i1,i2,i3", "T"},
    {436, 436, "(/' **** IF YOU HAVE TRANSFORMER WINDINGS AT NODE:',I3"
               "/' IN SUBSYSTEM ',I3,' THEY SEEM ISOLATED FROM GROUND'"
               "/' SO TRY ADDING NODE TO GROUND BRANCHES')",
               "i1,i2", "T"},
    {437, 437, "(/' SUBSYSTEM ',I3,' NEEDS TO BE GROUNDED!'"
               "/' SO TRY ADDING NODE TO GROUND BRANCHES')",
               "i1", "T"},
    {438, 438, "(/' **** SUBSYSTEM ',I3,' IS ILL - CONDITIONED!'"
               "/' THIS MEANS YOU HAVE EXTREMELY SMALL IMPEDANCES WHICH DOMINATE THE CONDUCTANCE MATRIX!'"
               "/' THE RESULT IS A ZERO DIAGONAL DURING THE GAUSSIAN ELIMINATION!')",
               "i1", "T"},
    {439, 439, "(/' *** ERROR IN TSAT21 IN SUBSYSTEM ',I4,' ! ***'"
               "/' PLEASE CHECK NODE NUMBERS .'/)",
               "i1", "T"},
    {440, 440, "(/' **** ERROR IN TSC123 ****  -   CHECK FREQ VALUE.')",
               "", "T"},
    {441, 441, "(/' **** ERROR IN TSC123 ****  -   CHECK  VP  VALUE.')",
               "", "T"},
    {442, 442, "(/' **** ERROR IN TSC123 ****  -   NTSC MUST BE > 0!')",
               "", "T"},
    {443, 443, "(/' **** SUBROUTINE TURB95 CAN HANDLE FROM 2 TO',I5,' MASSES'"
               "/'      YOU ASKED FOR',I5,' MASSES ! ')",
               "i1,i2", "T"},
    {444, 444, "(/' **** SUBROUTINE TURB95 NEEDS AT LEAST ONE TURBINE ! ****')",
               "", "T"},
    {445, 445, "(/' **** SUBROUTINE TURB95 CANNOT READ YOUR DATA ! ****')",
               "", "T"},
    {446, 446, "(' CHECK FOR AN ERROR IN VZNINT SURGE ARRESTER IN SUBSYSTEM ',I3"
               "/' POSITIONED BETWEEN NODES :',I3,' AND ',I3)",
               "i1,i2,i3", "T"},
    {447, 447, "(' CHECK FOR AN ERROR IN VZNINT SURGE ARRESTER IN SUBSYSTEM ',I3"
               "/' POSITIONED BETWEEN NODES :',I3,' AND ',I3"
               "/' SERIES COMPENSATING RESITOR TOO LARGE!')",
               "i1,i2,i3", "T"},
    {448, 448, "(' CHECK FOR AN ERROR IN VZNINT SURGE ARRESTER IN SUBSYSTEM ',I3"
               "/' POSITIONED BETWEEN NODES :',I3,' AND ',I3"
               "/' REQUIRE RESISTIVE BRANCH FOR ARRESTER TO BE ENTERED IN THE DATA FILE !')",
               "i1,i2,i3", "T"},
    {449, 449, "(/' **** ONLY UP TO THREE THYR25,SWINT5 OR VZNINT CALLS ARE ALLOWED BETWEEN ANY TWO NODES!'"
               "/' CHECK VZNINT DATA BETWEEN NODES ',I3,' AND ',I3,' IN SUBSYSTEM ',I3,' !')",
               "i1,i2,i3", "T"},
    {451, 451, "(' CHECK FOR AN ERROR IN VZNO   SURGE ARRESTER IN SUBSYSTEM ',I3"
               "/' POSITIONED BETWEEN NODES :',I3,' AND ',I3)",
               "i1,i2,i3", "T"},
    {452, 452, "(' CHECK FOR AN ERROR IN VZNO   SURGE ARRESTER IN SUBSYSTEM ',I3"
               "/' POSITIONED BETWEEN NODES :',I3,' AND ',I3"
               "/' SERIES COMPENSATING RESITOR TOO LARGE!')",
               "i1,i2,i3", "T"},
    {453, 453, "(' CHECK FOR AN ERROR IN VZNO   SURGE ARRESTER IN SUBSYSTEM ',I3"
               "/' POSITIONED BETWEEN NODES :',I3,' AND ',I3"
               "/' REQUIRE RESISTIVE BRANCH FOR ARRESTER TO BE ENTERED IN THE DATA FILE !')",
               "i1,i2,i3", "T"},
    {454, 454, "(' CHECK FOR AN ERROR IN  ZNO   SURGE ARRESTER IN SUBSYSTEM ',I3"
               "/' POSITIONED BETWEEN NODES :',I3,' AND ',I3)",
               "i1,i2,i3", "T"},
    {455, 455, "(' CHECK FOR AN ERROR IN  ZNO   SURGE ARRESTER IN SUBSYSTEM ',I3"
               "/' POSITIONED BETWEEN NODES :',I3,' AND ',I3"
               "/' SERIES COMPENSATING RESITOR TOO LARGE!')",
               "i1,i2,i3", "T"},
    {456, 456, "(' CHECK FOR AN ERROR IN  ZNO   SURGE ARRESTER IN SUBSYSTEM ',I3"
               "/' POSITIONED BETWEEN NODES :',I3,' AND ',I3"
               "/' REQUIRE RESISTIVE BRANCH FOR ARRESTER TO BE ENTERED IN THE DATA FILE !')",
               "i1,i2,i3", "T"},
    {457, 457, "(/' **** PROBLEM WITH SNAP-SHOT FILE ',A,' ! ****'"
               "/'      ( HAS THIS FILE BEEN DELETED OR IS IT BEING USED? )')",
               "t10", "T"},
    {458, 458, "(/' **** PROBLEM WITH SNAP-SHOT FILE ',A,' ! ****'"
               "/'      THIS SNAPSHOT WAS WRITTEN WITH A DIFFERENT VERSION OF KORVA!')",
               "t10", "T"},
    {459, 459, "(//' *************************************************'"
               "/' ************ ERROR IN FUNCTION Q3PH2! ***********'"
               "/'   YOU CANNOT MONITOR THE REAL POWER THROUGH '"
               "/' BRANCHES IDENTIFIED WITH NEGATIVE NODE NUMBERS.'"
               "/' PLEASE CORRECT DATA AND DSDYN FILES.'"
               "/' *************************************************')",
               "", "T"},
    {460, 460, "(//' *************************************************'"
               "/' ************ ERROR IN FUNCTION P3PH2! ***********'"
               "/'   YOU CANNOT MONITOR THE REAL POWER THROUGH '"
               "/' BRANCHES IDENTIFIED WITH NEGATIVE NODE NUMBERS.'"
               "/' PLEASE CORRECT DATA AND DSDYN FILES.'"
               "/' *************************************************')",
               "", "T"},
    {461, 461, "(//' *************************************************'"
               "/' *********** ERROR IN FUNCTION CRMS10! ***********'"
               "/'   YOU CANNOT MONITOR THE CURRENT THROUGH BRANCHES'"
               "/' IDENTIFIED WITH NEGATIVE NODE NUMBERS.'"
               "/' PLEASE CORRECT DATA AND DSDYN FILES+.'"
               "/' *************************************************')",
               "", "T"},
    {462, 462, "(/' *** SARC20 REQUIRES A RESISTANCE BETWEEN POSITIVE NODES IN BRANCH DATA!'"
               "/' *** CHECK FOR AN ERROR IN SARC20 IN SUBSYSTEM ',I3,', BETWEEN NODES :',I3,' AND ',I3,' !'/)",
               "i1,i2,i3", "T"},
    {463, 463, "(/' **** YOU HAVE EXCEEDED THE MAXIMUM NUMBER OF SWITCH BRANCHES IN SUBSYSTEM ',I3,'!'"
               "/' REDIMENSION ND17 ( IT IS CURRENTLY ',I3,' ) IN KOR.D')",
               "i1,i2", "T"},
    {464, 464, "",
               "", "DLT"},
    {465, 465, "",
               "", "DLT"},
    {466, 466, "",
               "", "DLT"},
    {467, 467, "",
               "", "DLT"},
    {468, 468, "",
               "", "DLT"},
    {469, 469, "",
               "", "DLT"},
    {470, 470, "",
               "", "DLT"},
};

}  // namespace

// The span is a view of the static array, not a copy, so it stays valid for the whole run, and its
// length follows the array when a row is added. A row's position is not its message number: 101
// sits at index 40, right after 40, and there are gaps such as 450. A lookup has to test the
// number against a row's first and last values, as 210 is found only in the row for 208 to 214.
// Rows ascend and their ranges do not overlap, so at most one matches. Some rows, such as 35 and
// 464, have an empty format.
std::span<const NumberedMessage> numbered_messages() { return kMessages; }

}  // namespace kv::messages
