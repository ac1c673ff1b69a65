DRVT 1
// A five-part ragdoll for the test model of tests/physics/MchRagdollTest.cpp: the pelvis (the
// root) with a cone joint up to the torso, a ball joint up to the head and a hinge down to each
// leg. Members left out keep their defaults. Part indices (pre-order): 0 pelvis, 1 torso,
// 2 head, 3 left leg, 4 right leg; the table keeps neighbours from colliding: pairs (1,0),
// (2,1), (3,0), (4,0) and (4,3), bits 0, 2, 3, 6 and 9.
{
  resource -1 null = CMechanismTemplateHolder #0 {
    level CMechanismTemplateHolder 1 {
      1 = DCTR [
        CMechanismTemplate #1 {
          level CMechanismTemplate 7 {
            1 = ident "Ragdoll";
            2 = 50;  // total mass
            7 = 1;   // quick sleep
            5 = bytes [ 4D 02 ];
            3 = {
              level CMechanismPartTemplate 6 {
                1 = ident "Pelvis";
                3 = CDynamicBodyTemplate #2 { };
                5 = STAR [
                  { level CMechanismShapeTemplate 8 {
                    4 = CPrimitiveHullTemplate #3 {
                      level CHullTemplate 1 { 2 = 0; }
                      level CPrimitiveHullTemplate 1 {
                        49 = { level CPrimitiveDesc 3 { 1 = PRT_BOX; 2 = 0.4; 3 = 0.25; 4 = 0.25; } };
                      }
                    };
                  } }
                ];
                6 = STAR [
                  { level CMechanismPartTemplate 6 {
                    1 = ident "Torso";
                    2 = { level QuatVect 1 { 2 = { level Vector3f 1 { 1 = 0; 2 = 0.4; 3 = 0; } }; } };
                    3 = CDynamicBodyTemplate #4 { };
                    4 = CConeJointTemplate #5 {
                      level CConeJointTemplate 1 { 9 = 20; 10 = 20; 11 = -15; 12 = 15; }
                    };
                    5 = STAR [
                      { level CMechanismShapeTemplate 8 {
                        4 = CPrimitiveHullTemplate #6 {
                          level CHullTemplate 1 {
                            1 = { level QuatVect 1 { 2 = { level Vector3f 1 { 1 = 0; 2 = 0.25; 3 = 0; } }; } };
                            2 = 1;
                          }
                          level CPrimitiveHullTemplate 1 {
                            49 = { level CPrimitiveDesc 3 { 1 = PRT_BOX; 2 = 0.4; 3 = 0.5; 4 = 0.25; } };
                          }
                        };
                      } }
                    ];
                    6 = STAR [
                      { level CMechanismPartTemplate 6 {
                        1 = ident "Head";
                        2 = { level QuatVect 1 { 2 = { level Vector3f 1 { 1 = 0; 2 = 0.55; 3 = 0; } }; } };
                        3 = CDynamicBodyTemplate #7 { };
                        4 = CBallJointTemplate #8 { };
                        5 = STAR [
                          { level CMechanismShapeTemplate 8 {
                            4 = CPrimitiveHullTemplate #9 {
                              level CHullTemplate 1 {
                                1 = { level QuatVect 1 { 2 = { level Vector3f 1 { 1 = 0; 2 = 0.125; 3 = 0; } }; } };
                                2 = 2;
                              }
                              level CPrimitiveHullTemplate 1 {
                                49 = { level CPrimitiveDesc 3 { 1 = PRT_BOX; 2 = 0.25; 3 = 0.25; 4 = 0.25; } };
                              }
                            };
                          } }
                        ];
                      } }
                    ];
                  } }
                  { level CMechanismPartTemplate 6 {
                    1 = ident "LegL";
                    2 = { level QuatVect 1 { 2 = { level Vector3f 1 { 1 = -0.12; 2 = -0.1; 3 = 0; } }; } };
                    3 = CDynamicBodyTemplate #10 { };
                    4 = CHingeJointTemplate #11 { level CHingeJointTemplate 1 { 1 = -90; 2 = 90; } };
                    5 = STAR [
                      { level CMechanismShapeTemplate 8 {
                        4 = CPrimitiveHullTemplate #12 {
                          level CHullTemplate 1 {
                            1 = { level QuatVect 1 { 2 = { level Vector3f 1 { 1 = 0; 2 = -0.4; 3 = 0; } }; } };
                            2 = 3;
                          }
                          level CPrimitiveHullTemplate 1 {
                            49 = { level CPrimitiveDesc 3 { 1 = PRT_BOX; 2 = 0.15; 3 = 0.8; 4 = 0.15; } };
                          }
                        };
                      } }
                    ];
                  } }
                  { level CMechanismPartTemplate 6 {
                    1 = ident "LegR";
                    2 = { level QuatVect 1 { 2 = { level Vector3f 1 { 1 = 0.12; 2 = -0.1; 3 = 0; } }; } };
                    3 = CDynamicBodyTemplate #13 { };
                    4 = CHingeJointTemplate #14 { level CHingeJointTemplate 1 { 1 = -90; 2 = 90; } };
                    5 = STAR [
                      { level CMechanismShapeTemplate 8 {
                        4 = CPrimitiveHullTemplate #15 {
                          level CHullTemplate 1 {
                            1 = { level QuatVect 1 { 2 = { level Vector3f 1 { 1 = 0; 2 = -0.4; 3 = 0; } }; } };
                            2 = 4;
                          }
                          level CPrimitiveHullTemplate 1 {
                            49 = { level CPrimitiveDesc 3 { 1 = PRT_BOX; 2 = 0.15; 3 = 0.8; 4 = 0.15; } };
                          }
                        };
                      } }
                    ];
                  } }
                ];
              }
            };
          }
        }
      ];
    }
  };
}
