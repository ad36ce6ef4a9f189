object MonitorForm: TMonitorForm
  Caption = 'Connection monitor'
  ClientHeight = 205
  ClientWidth = 441
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  PixelsPerInch = 96
  TextHeight = 13
  object Client1: TSimpleTCPClient
    AutoReconnect = True
    AutoReconnectInterval = 1000
    Connected = True
    Host = '127.0.0.1'
    Port = 6379
    OnConnected = Client1Connected
    OnDisconnected = Client1Disconnected
    OnConnectionLost = Client1ConnectionLost
    OnRead = Client1Read
    OnError = Client1Error
    AutoReconnectMaxInterval = 30000
    AutoReconnectJitter = 20
    OnReconnecting = Client1Reconnecting
    AddressFamily = afAny
    AsyncLookup = True
    OnTLSError = Client1TLSError
    OnTrace = Client1Trace
  end
  object GroupBox1: TGroupBox
    Left = 8
    Top = 8
    Width = 425
    Height = 149
    Caption = 'Connection'
    TabOrder = 0
    object LabelServerCaption: TLabel
      Left = 12
      Top = 20
      Width = 34
      Height = 13
      Caption = 'Server:'
    end
    object LabelServer: TLabel
      Left = 104
      Top = 20
      Width = 3
      Height = 13
    end
    object LabelStateCaption: TLabel
      Left = 12
      Top = 40
      Width = 28
      Height = 13
      Caption = 'State:'
    end
    object LabelState: TLabel
      Left = 104
      Top = 40
      Width = 3
      Height = 13
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clWindowText
      Font.Height = -11
      Font.Name = 'MS Sans Serif'
      Font.Style = [fsBold]
      ParentFont = False
    end
    object LabelErrorCaption: TLabel
      Left = 12
      Top = 60
      Width = 48
      Height = 13
      Caption = 'Last error:'
    end
    object LabelError: TLabel
      Left = 104
      Top = 60
      Width = 3
      Height = 13
    end
    object LabelConnectionsCaption: TLabel
      Left = 12
      Top = 80
      Width = 62
      Height = 13
      Caption = 'Connections:'
    end
    object LabelConnections: TLabel
      Left = 104
      Top = 80
      Width = 3
      Height = 13
    end
    object LabelBytesCaption: TLabel
      Left = 12
      Top = 100
      Width = 75
      Height = 13
      Caption = 'Bytes received:'
    end
    object LabelBytes: TLabel
      Left = 104
      Top = 100
      Width = 3
      Height = 13
    end
    object LabelStepCaption: TLabel
      Left = 12
      Top = 120
      Width = 47
      Height = 13
      Caption = 'Last step:'
    end
    object LabelStep: TLabel
      Left = 104
      Top = 120
      Width = 313
      Height = 13
      AutoSize = False
    end
  end
  object CheckBoxConnected: TCheckBox
    Left = 16
    Top = 172
    Width = 97
    Height = 17
    Caption = 'Connected'
    Checked = True
    TabOrder = 1
    OnClick = CheckBoxConnectedClick
  end
  object ButtonTest: TButton
    Left = 358
    Top = 168
    Width = 75
    Height = 25
    Caption = 'Test'
    TabOrder = 2
    OnClick = ButtonTestClick
  end
end
