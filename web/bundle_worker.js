const fs=require("fs");
